#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "plugin/dal/odbc/result_row.h"

// The rows of a result read ahead, packed back to back: each value takes its own bytes and a byte for
// NULL, so a large answer costs about what its values weigh. The rows fill blocks of about a megabyte,
// so a growing answer is never copied whole. Rows come out in the order they went in, once.
class PackedRows {
public:
    // Keeps the values of the row's cells; every row has the columns of the first.
    void Append(const ResultRow& row);
    size_t Count() const { return count_; }
    // What the blocks take.
    size_t Bytes() const;
    // Fills row.cells with the next row's values (row.types says how to read them); false past the last.
    bool ReadNext(ResultRow& row);

private:
    std::vector<std::string> blocks_;
    std::string packing_;  // the row being appended
    size_t count_ = 0;
    size_t read_ = 0;
    size_t readBlock_ = 0;
    size_t readPosition_ = 0;
};
