/*
 * Checks PackedRows, which stores appended ResultRow values and hands them back in order through
 * ReadNext. The test checks that each cell's null flag, type and value survive across several
 * internal blocks, and that memory is given back as rows are read. Described supplies the names
 * and types, one column per FieldType. Row fills them with values derived from the row number n,
 * so the reader can rebuild the expected row for any n.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "plugin/dal/odbc/packed_rows.h"

namespace {

ResultRow Described()
{
    ResultRow row;
    row.names = {"text", "long", "unsigned", "real", "date", "time", "timestamp", "other"};
    row.types = {FieldString, FieldLong, FieldUnsignedLong, FieldDouble, FieldDate, FieldTime, FieldTimestamp, FieldRaw};
    return row;
}

// Row n: its text is n characters long (so rows straddle where blocks end), every fifth value NULL.
ResultRow Row(const ResultRow& described, int n)
{
    ResultRow row = described;
    row.cells.assign(row.types.size(), ResultCell());
    for (size_t i = 0; i < row.cells.size(); ++i) {
        ResultCell& cell = row.cells[i];
        cell.type = row.types[i];
        // Cell i of row n is NULL when (n + i) % 5 == 0: row 0 has column 0 null, row 4 column 1,
        // and the null moves one column left each row.
        cell.isNull = (n + static_cast<int>(i)) % 5 == 0;
    }
    // The text length is n % 3000, filled with one letter that cycles through the alphabet.
    row.cells[0].text = std::string(static_cast<size_t>(n % 3000), static_cast<char>('a' + n % 26));
    row.cells[1].integer = -n;
    row.cells[2].unsignedInteger = 4000000000u - n;
    row.cells[3].real = n / 4.0;
    row.cells[4].date = {static_cast<int16_t>(2000 + n % 30), static_cast<uint16_t>(1 + n % 12), static_cast<uint16_t>(1 + n % 28)};
    row.cells[5].time = {static_cast<uint16_t>(n % 24), 30, 59};
    row.cells[6].timestamp = {1999, 12, 31, 23, 59, 58, static_cast<uint32_t>(n)};
    return row;
}

}  // namespace

TEST(PackedRows, RowsComeBackValueForValueAcrossBlocks)
{
    const ResultRow described = Described();
    PackedRows rows;
    // Lengths 0 to 2999 and then 0 to 999 sum to about 4.5 million plus 0.5 million bytes.
    const int count = 4000;  // about 5 MB of text: several blocks
    for (int n = 0; n < count; ++n)
        rows.Append(Row(described, n));
    EXPECT_EQ(static_cast<size_t>(count), rows.Count());
    EXPECT_GE(rows.Bytes(), 4u << 20);

    ResultRow read = described;
    for (int n = 0; n < count; ++n) {
        // ReadNext fills read in place, so read starts as the described row with its names and
        // types.
        ASSERT_TRUE(rows.ReadNext(read)) << n;
        const ResultRow expected = Row(described, n);
        for (size_t i = 0; i < expected.cells.size(); ++i) {
            const ResultCell& a = read.cells[i];
            const ResultCell& b = expected.cells[i];
            SCOPED_TRACE("row " + std::to_string(n) + " column " + std::to_string(i));
            ASSERT_EQ(b.isNull, a.isNull);
            ASSERT_EQ(b.type, a.type);
            // A null cell's value members are not compared.
            if (b.isNull)
                continue;
            // Each cell is read by its type alone.
            switch (b.type) {
            case FieldString:
                EXPECT_EQ(b.text, a.text);
                break;
            case FieldLong:
                EXPECT_EQ(b.integer, a.integer);
                break;
            case FieldUnsignedLong:
                EXPECT_EQ(b.unsignedInteger, a.unsignedInteger);
                break;
            case FieldDouble:
                EXPECT_EQ(b.real, a.real);
                break;
            case FieldDate:
                EXPECT_EQ(0, std::memcmp(&b.date, &a.date, sizeof a.date));
                break;
            case FieldTime:
                EXPECT_EQ(0, std::memcmp(&b.time, &a.time, sizeof a.time));
                break;
            case FieldTimestamp:
                EXPECT_EQ(0, std::memcmp(&b.timestamp, &a.timestamp, sizeof a.timestamp));
                break;
            default:
                break;
            }
        }
    }
    // After 4000 reads nothing is left, so ReadNext answers false.
    EXPECT_FALSE(rows.ReadNext(read));
    // What was read has been given back.
    EXPECT_LT(rows.Bytes(), 2u << 20);
}
