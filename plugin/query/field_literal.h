#pragma once

class IField;
class IValueFromatter;
class SqlStatement;

// Binds a query key's value to the statement; the display form shows the formatter's literal of it.
// Texts (strings, dates, times, date-times) are bound with every "*" as "%", as the literal reads.
// False, and nothing appended, when the key has no literal: no value, a sub-query or a raw value.
bool AppendFieldLiteral(SqlStatement& sql, IValueFromatter& formatter, IField* field);
