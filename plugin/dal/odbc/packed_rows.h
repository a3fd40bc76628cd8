#pragma once

#include <cstddef>
#include <string>

#include "plugin/dal/odbc/result_row.h"

// The rows of a result read ahead, packed back to back in one buffer: each value takes its own bytes
// and a byte for NULL, so a large answer costs about what its values weigh. Rows come out in the order
// they went in, once.
class PackedRows {
public:
    // Keeps the values of the row's cells; every row has the columns of the first.
    void Append(const ResultRow& row);
    // Gives back the spare room the buffer grew by.
    void Seal();
    size_t Count() const { return count_; }
    size_t Bytes() const { return buffer_.capacity(); }
    // Fills row.cells with the next row's values (row.types says how to read them); false past the last.
    bool ReadNext(ResultRow& row);

private:
    std::string buffer_;
    size_t count_ = 0;
    size_t read_ = 0;
    size_t readPosition_ = 0;
};
