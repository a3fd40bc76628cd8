/*
 * Presents one ResultRow as a sequence of result fields. column_ counts from 1, and IsEnd turns
 * true once it passes the cell count. Each Current call builds a fresh field from the cell at
 * column_ - 1; this object owns it, and the next call replaces it.
 */
#include "plugin/dal/odbc/find_result.h"

#include "plugin/dal/field.h"

// Holds only a reference to the row, so the row must outlive this object.
FindResult::FindResult(const ResultRow& row, IQueryDefinition* definition)
    : row_(row), definition_(definition), count_(static_cast<int>(row.cells.size()))
{
}

FindResult::~FindResult() {}

// With no cells count_ is 0 and IsEnd is true at once, so a caller that checks IsEnd first never
// reads a cell.
bool FindResult::IsEnd() { return column_ > static_cast<uint32_t>(count_); }

void FindResult::MoveNext() { ++column_; }

int FindResult::Count() { return count_; }

IField* FindResult::Current()
{
    // Frees the previous field first: a pointer from an earlier Current call is invalid after this
    // one.
    current_.reset();
    const ResultCell& cell = row_.cells[column_ - 1];
    const std::string& name = row_.names[column_ - 1];
    // Null is checked before type, so a NULL column of any type becomes the null field.
    if (cell.isNull) {
        current_.reset(new NullField(name));
        return current_.get();
    }
    switch (cell.type) {
    case FieldLong:
        current_.reset(new Field<int32_t>(name, cell.integer));
        break;
    case FieldUnsignedLong:
        current_.reset(new Field<uint32_t>(name, cell.unsignedInteger));
        break;
    case FieldDouble:
        current_.reset(new Field<double>(name, cell.real));
        break;
    case FieldDate:
        current_.reset(new Field<DBDATE>(name, cell.date));
        break;
    case FieldTime:
        current_.reset(new Field<DBTIME>(name, cell.time));
        break;
    case FieldTimestamp:
        current_.reset(new Field<DBTIMESTAMP>(name, cell.timestamp));
        break;
    case FieldString:
        // The size is the text's byte length, so an empty string has size 0 and reports IsNull.
        current_.reset(new Field<std::string>(name, cell.text, cell.text.size()));
        break;
    default:
        // Unhandled type codes get a field with a null pointer value and size 0.
        current_.reset(new Field<void*>(name));
        break;
    }
    return current_.get();
}
