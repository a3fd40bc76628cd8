/*
 * Maps an ODBC column's SQL type code to the field type the server receives. Only the integer
 * types look at isUnsigned, so an unsigned NUMERIC or DECIMAL column still becomes FieldLong, and
 * any code not listed falls to FieldRaw.
 */
#include "plugin/dal/odbc/odbc_column_type.h"

#include <sqlext.h>

namespace odbc {

FieldType FieldTypeOf(const ColumnDescription& column)
{
    switch (column.sqlType) {
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
        return column.isUnsigned ? FieldUnsignedLong : FieldLong;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        return FieldLong;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return FieldDouble;
    case SQL_TYPE_DATE:
    case SQL_DATE:
        return FieldDate;
    case SQL_TYPE_TIME:
    case SQL_TIME:
        return FieldTime;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
        return FieldTimestamp;
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        return FieldString;
    default:
        return FieldRaw;
    }
}

}  // namespace odbc
