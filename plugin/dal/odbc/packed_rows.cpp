/*
 * Packs result rows into a list of string blocks and hands them back in the order they went in.
 * Append writes each row into packing_ as, per cell, a NULL flag byte followed by the value's raw
 * bytes, with texts prefixed by a 32-bit length. It then copies that into the last block or a new
 * one. ReadNext walks readBlock_ and readPosition_ through the same layout, taking cell types from
 * row.types because the bytes carry none, and frees each block once it is passed.
 */
#include "plugin/dal/odbc/packed_rows.h"

#include <algorithm>
#include <cstring>

namespace {

// Blocks of 1048576 bytes; rows of 300 bytes fit 3495 to a block before a new one starts.
const size_t kBlockBytes = 1 << 20;

template <class T>
void Put(std::string& buffer, const T& value)
{
    // Writes the value's bytes unchanged, with no alignment or byte-order step; Get copies them
    // back with memcpy, so values may sit at any offset.
    buffer.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

template <class T>
void Get(const std::string& buffer, size_t& position, T& value)
{
    // Reads the layout Append wrote, so row.types must give the same types in the same order as
    // the appended cells.
    std::memcpy(&value, buffer.data() + position, sizeof(T));
    position += sizeof(T);
}

}  // namespace

void PackedRows::Append(const ResultRow& row)
{
    packing_.clear();
    for (const ResultCell& cell : row.cells) {
        packing_.push_back(cell.isNull ? 1 : 0);
        if (cell.isNull)
            continue;
        switch (cell.type) {
        case FieldLong:
            Put(packing_, cell.integer);
            break;
        case FieldUnsignedLong:
            Put(packing_, cell.unsignedInteger);
            break;
        case FieldDouble:
            Put(packing_, cell.real);
            break;
        case FieldDate:
            Put(packing_, cell.date);
            break;
        case FieldTime:
            Put(packing_, cell.time);
            break;
        case FieldTimestamp:
            Put(packing_, cell.timestamp);
            break;
        case FieldString:
            // The length goes first, then the bytes: a 5-byte text takes 1 + 4 + 5 = 10 bytes with
            // its flag.
            Put(packing_, static_cast<uint32_t>(cell.text.size()));
            packing_.append(cell.text);
            break;
        // Other field types keep only their flag byte.
        default:
            break;
        }
    }
    // A row never spans two blocks; one larger than a block has a block of its own.
    if (blocks_.empty() || blocks_.back().size() + packing_.size() > kBlockBytes) {
        blocks_.emplace_back();
        // Reserving up front keeps later appends from reallocating the block; Bytes counts this
        // capacity, so a 2 MB row reports at least 2 MB.
        blocks_.back().reserve(std::max(kBlockBytes, packing_.size()));
    }
    blocks_.back().append(packing_);
    ++count_;
}

size_t PackedRows::Bytes() const
{
    size_t bytes = 0;
    for (const std::string& block : blocks_)
        bytes += block.capacity();
    return bytes;
}

bool PackedRows::ReadNext(ResultRow& row)
{
    // read_ counts rows handed out, so the end is found even for rows without columns.
    if (read_ >= count_)
        return false;
    ++read_;
    // A row without columns packed no bytes, so none are consumed.
    if (row.types.empty())
        return true;
    // Checked only at the start of a row; since rows never span blocks, a row that starts in a
    // block ends there.
    if (readPosition_ >= blocks_[readBlock_].size()) {
        // The block is read: what it took goes back at once.
        std::string().swap(blocks_[readBlock_]);
        ++readBlock_;
        readPosition_ = 0;
    }
    const std::string& block = blocks_[readBlock_];
    row.cells.resize(row.types.size());
    for (size_t i = 0; i < row.types.size(); ++i) {
        ResultCell& cell = row.cells[i];
        // The text keeps its room from row to row; a NULL cell's other values are never read.
        cell.text.clear();
        cell.type = row.types[i];
        // Every cell begins with its flag byte, NULL or not.
        cell.isNull = block[readPosition_++] != 0;
        if (cell.isNull)
            continue;
        switch (cell.type) {
        case FieldLong:
            Get(block, readPosition_, cell.integer);
            break;
        case FieldUnsignedLong:
            Get(block, readPosition_, cell.unsignedInteger);
            break;
        case FieldDouble:
            Get(block, readPosition_, cell.real);
            break;
        case FieldDate:
            Get(block, readPosition_, cell.date);
            break;
        case FieldTime:
            Get(block, readPosition_, cell.time);
            break;
        case FieldTimestamp:
            Get(block, readPosition_, cell.timestamp);
            break;
        case FieldString: {
            uint32_t size = 0;
            Get(block, readPosition_, size);
            // Copies exactly size bytes starting at the current position.
            cell.text.assign(block, readPosition_, size);
            readPosition_ += size;
            break;
        }
        default:
            break;
        }
    }
    return true;
}
