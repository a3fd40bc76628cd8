#include "plugin/query/find_condition.h"

#include <cstring>

#include "plugin/dal/sql_statement.h"
#include "plugin/query/field_literal.h"
#include "plugin/query/range_condition.h"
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

bool BuildCondition(SqlStatement& sql, IValueFromatter& formatter, IField* key)
{
    const void* value = key->Value();
    if (!value || !HasConditionForm(key->Type()))
        return false;
    const char* name = key->Name();
    const char* text = static_cast<const char*>(value);
    switch (key->Type()) {
    case FieldDate:
        BuildDateRangeCondition(sql, name, text);
        return true;
    case FieldTime:
        BuildTimeRangeCondition(sql, name, text);
        return true;
    case FieldTimestamp:
        BuildDateTimeRangeCondition(sql, name, text);
        return true;
    case FieldString:
        sql.Name(name).Sql(std::strchr(text, '*') ? " like " : " = ");
        break;
    default:
        sql.Name(name).Sql(" = ");
        break;
    }
    return AppendFieldLiteral(sql, formatter, key);
}
