/*
 * Fills a ResultRow from an odbc::Statement: DescribeResultRow takes names and field types once
 * per result, then ReadResultRow reads each fetched row's columns by ordinal in increasing order,
 * the order Statement reads them in.
 */
#include "plugin/dal/odbc/result_row.h"

#include "plugin/dal/odbc/odbc_column_type.h"

void DescribeResultRow(odbc::Statement& statement, ResultRow& row)
{
    int count = statement.ColumnCount();
    row.names.clear();
    row.types.clear();
    // Ordinals start at 1, so entry i of the vectors is column i + 1.
    for (int ordinal = 1; ordinal <= count; ++ordinal) {
        odbc::ColumnDescription column = statement.Describe(ordinal);
        row.names.push_back(column.name);
        row.types.push_back(odbc::FieldTypeOf(column));
    }
    // Cells start as defaults, NULL and of raw type, until a row is read.
    row.cells.assign(row.types.size(), ResultCell());
}

void ReadResultRow(odbc::Statement& statement, ResultRow& row)
{
    for (size_t i = 0; i < row.types.size(); ++i) {
        // A fresh cell each time, so a NULL leaves every value at its default.
        ResultCell cell;
        cell.type = row.types[i];
        int ordinal = static_cast<int>(i + 1);
        switch (cell.type) {
        case FieldLong: {
            int64_t value = 0;
            cell.isNull = !statement.ReadInteger(ordinal, value);
            // Keeps the low 32 bits as a signed value: 4294967297 becomes 1 and 4294967295 becomes
            // -1.
            cell.integer = static_cast<int32_t>(static_cast<uint32_t>(value));
            break;
        }
        case FieldUnsignedLong: {
            uint64_t value = 0;
            cell.isNull = !statement.ReadUnsigned(ordinal, value);
            // Likewise drops all but the low 32 bits: 4294967297 becomes 1.
            cell.unsignedInteger = static_cast<uint32_t>(value);
            break;
        }
        case FieldDouble:
            cell.isNull = !statement.ReadDouble(ordinal, cell.real);
            break;
        case FieldDate:
            cell.isNull = !statement.ReadDate(ordinal, cell.date);
            break;
        case FieldTime:
            cell.isNull = !statement.ReadTime(ordinal, cell.time);
            break;
        case FieldTimestamp:
            cell.isNull = !statement.ReadTimestamp(ordinal, cell.timestamp);
            break;
        case FieldString:
            cell.isNull = !statement.ReadText(ordinal, cell.text);
            break;
        default: {
            // Read only to tell NULL from a value; such a column reaches the server without one.
            std::string ignored;
            cell.isNull = !statement.ReadText(ordinal, ignored);
            break;
        }
        }
        row.cells[i] = std::move(cell);
    }
}
