#pragma once

#include "plugin/dal/odbc/odbc_statement.h"
#include "server/plugin_api/field.h"

namespace odbc {

// The field type a result column reaches the server as: signed integers and exact numerics as
// FieldLong, unsigned integers as FieldUnsignedLong, approximate numerics as FieldDouble, dates, times
// and timestamps as their records, every kind of character column as FieldString, and everything else
// (bit, binary, GUID...) as FieldRaw, a column without value.
FieldType FieldTypeOf(const ColumnDescription& column);

}  // namespace odbc
