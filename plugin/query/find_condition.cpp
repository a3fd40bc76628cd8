/*
 * Turns one valued C-FIND key into a SQL condition chosen by the field's type. Dates, times and
 * date-times become ranges. Strings become an exact person name or a text match. Numbers become an
 * equality with a bound literal.
 */
#include "plugin/query/find_condition.h"

#include <string>

#include "plugin/dal/sql_statement.h"
#include "plugin/query/field_literal.h"
#include "plugin/query/key_text.h"
#include "plugin/query/range_condition.h"
#include "plugin/query/exact_name_condition.h"
#include "plugin/query/text_match.h"
#include "server/plugin_api/field.h"

bool HasConditionForm(int type)
{
    switch (type) {
    case FieldDate:
    case FieldTime:
    case FieldTimestamp:
    case FieldString:
    case FieldLong:
    case FieldUnsignedLong:
    case FieldDouble:
    case FieldShort:
    case FieldUnsignedShort:
        return true;
    default:
        return false;
    }
}

bool BuildCondition(SqlStatement& sql, SqlDialect dialect, IValueFromatter& formatter, IField* key)
{
    // These are the same two tests BuildViewSql makes before it writes " and ", so a skipped key
    // never leaves a dangling connective.
    if (!HasValue(key) || !HasConditionForm(key->Type()))
        return false;
    const char* name = key->Name();
    // Only text keys are read as text here; numeric keys reach their value through
    // AppendFieldLiteral.
    const std::string text = IsTextKey(key->Type()) ? KeyText(key) : std::string();
    switch (key->Type()) {
    case FieldDate:
        BuildDateRangeCondition(sql, name, text.c_str());
        return true;
    case FieldTime:
        BuildTimeRangeCondition(sql, name, text.c_str());
        return true;
    case FieldTimestamp:
        BuildDateTimeRangeCondition(sql, name, text.c_str());
        return true;
    case FieldString:
        // The exact-name form is tried first. A non-PN string, or a name containing "*" or "?",
        // falls through to the wildcard text match.
        if (!AppendExactName(sql, dialect, name, text))
            AppendTextMatch(sql, dialect, name, text, Wildcards::StarAndQuestionMark, false);
        return true;
    default:
        // Numeric types take "name = " followed by the bound literal.
        sql.Name(name).Sql(" = ");
        break;
    }
    return AppendFieldLiteral(sql, formatter, key);
}
