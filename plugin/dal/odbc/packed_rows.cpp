#include "plugin/dal/odbc/packed_rows.h"

#include <cstring>

namespace {

template <class T>
void Put(std::string& buffer, const T& value)
{
    buffer.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

template <class T>
void Get(const std::string& buffer, size_t& position, T& value)
{
    std::memcpy(&value, buffer.data() + position, sizeof(T));
    position += sizeof(T);
}

}  // namespace

void PackedRows::Append(const ResultRow& row)
{
    for (const ResultCell& cell : row.cells) {
        buffer_.push_back(cell.isNull ? 1 : 0);
        if (cell.isNull)
            continue;
        switch (cell.type) {
        case FieldLong:
            Put(buffer_, cell.integer);
            break;
        case FieldUnsignedLong:
            Put(buffer_, cell.unsignedInteger);
            break;
        case FieldDouble:
            Put(buffer_, cell.real);
            break;
        case FieldDate:
            Put(buffer_, cell.date);
            break;
        case FieldTime:
            Put(buffer_, cell.time);
            break;
        case FieldTimestamp:
            Put(buffer_, cell.timestamp);
            break;
        case FieldString:
            Put(buffer_, static_cast<uint32_t>(cell.text.size()));
            buffer_.append(cell.text);
            break;
        default:
            break;
        }
    }
    ++count_;
}

void PackedRows::Seal() { buffer_.shrink_to_fit(); }

bool PackedRows::ReadNext(ResultRow& row)
{
    if (read_ >= count_)
        return false;
    ++read_;
    row.cells.resize(row.types.size());
    for (size_t i = 0; i < row.types.size(); ++i) {
        ResultCell& cell = row.cells[i];
        cell = ResultCell();
        cell.type = row.types[i];
        cell.isNull = buffer_[readPosition_++] != 0;
        if (cell.isNull)
            continue;
        switch (cell.type) {
        case FieldLong:
            Get(buffer_, readPosition_, cell.integer);
            break;
        case FieldUnsignedLong:
            Get(buffer_, readPosition_, cell.unsignedInteger);
            break;
        case FieldDouble:
            Get(buffer_, readPosition_, cell.real);
            break;
        case FieldDate:
            Get(buffer_, readPosition_, cell.date);
            break;
        case FieldTime:
            Get(buffer_, readPosition_, cell.time);
            break;
        case FieldTimestamp:
            Get(buffer_, readPosition_, cell.timestamp);
            break;
        case FieldString: {
            uint32_t size = 0;
            Get(buffer_, readPosition_, size);
            cell.text.assign(buffer_, readPosition_, size);
            readPosition_ += size;
            break;
        }
        default:
            break;
        }
    }
    return true;
}
