#pragma once

#include "plugin/dal/sql_dialect.h"

class IField;
class IValueFromatter;
class SqlStatement;

// Appends the C-FIND condition of a valued key that is a column of the view: a range for dates, times
// and date-times, an exact person name as the rule for names finds it (AppendExactName), any
// other text as AppendTextMatch compares it ("*" and "?" its wildcards), else "=". The
// name stands unqualified. False, and nothing appended, for the types without a comparison (a
// sub-query, a raw value).
bool BuildCondition(SqlStatement& sql, SqlDialect dialect, IValueFromatter& formatter, IField* key);
// Whether BuildCondition writes a comparison for the key's type.
bool HasConditionForm(int type);
