/*
 * Table-driven checks of three value readers. ReadRangeKey turns date, time and date-time keys
 * into first and last bounds. WithoutTrailingEmptyComponents trims person names, and ListValues
 * splits a multi-valued string at backslashes. Each row is traced by its input, so a failure names
 * it.
 */
#include <gtest/gtest.h>

#include "support/person_name_cases.h"
#include "toolkit/values/person_name.h"
#include "toolkit/values/range_key.h"
#include "toolkit/values/value_list.h"

// Keys of dates, times and date-times: their bounds, or null when they don't read.
TEST(RangeKey, BoundsOfValuesAndRangesAndWhatDoesNotRead)
{
    // A single value gives both bounds and an open end gives an empty bound, while partial values
    // widen to the end of their span. "0930" reads 093000 to 093059.999999, and "202402" runs to
    // 29 February in the leap year 2024 but to the 28th in 2026.
    struct Case {
        RangeVR vr;
        const char* text;
        const char* first;  // null: doesn't read
        // Rows that must not read: 29 February 2023, month 13, hour 24, minute 60, a fraction
        // after a four-digit time, dashes as date separators, and three-part ranges.
        const char* last;
    } cases[] = {
        {RangeVR::Date, "20240105", "20240105", "20240105"},
        {RangeVR::Date, "2024.01.05", "20240105", "20240105"},
        {RangeVR::Date, "20240101-20240131", "20240101", "20240131"},
        {RangeVR::Date, " 20240101 - ", "20240101", ""},
        {RangeVR::Date, "-20240131", "", "20240131"},
        {RangeVR::Date, "20240229", "20240229", "20240229"},
        {RangeVR::Date, "20230229", nullptr, nullptr},
        {RangeVR::Date, "20241301", nullptr, nullptr},
        {RangeVR::Date, "2024-01-01", nullptr, nullptr},
        {RangeVR::Date, "2024/01/01", nullptr, nullptr},
        {RangeVR::Date, "-", nullptr, nullptr},
        {RangeVR::Date, "20240101-20240102-20240103", nullptr, nullptr},
        {RangeVR::Time, "0930", "093000", "093059.999999"},
        {RangeVR::Time, "09:30:15", "093015", "093015.999999"},
        {RangeVR::Time, "0930-101500.5", "093000", "101500.599999"},
        {RangeVR::Time, "1015.5", nullptr, nullptr},
        {RangeVR::Time, "abc", nullptr, nullptr},
        {RangeVR::Time, "2400", nullptr, nullptr},
        {RangeVR::Time, "0960", nullptr, nullptr},
        {RangeVR::DateTime, "20240105", "20240105000000", "20240105235959.999999"},
        {RangeVR::DateTime, "20240105090000-0500", "20240105090000", "20240105090000.999999"},
        {RangeVR::DateTime, "20240105090000+0100", "20240105090000", "20240105090000.999999"},
        {RangeVR::DateTime, "20240105-0500-20240106+0100", "20240105000000", "20240106235959.999999"},
        {RangeVR::DateTime, "202401050900-20240106", "20240105090000", "20240106235959.999999"},
        {RangeVR::DateTime, "20240105-0500-", "20240105000000", ""},
        {RangeVR::DateTime, "-20240106-0500", "", "20240106235959.999999"},
        // -1300 is no offset: the "-" separates a range ending in the year 1300.
        {RangeVR::DateTime, "20240105090000-1300", "20240105090000", "13001231235959.999999"},
        {RangeVR::DateTime, "20240105090000+1500", nullptr, nullptr},
        {RangeVR::DateTime, "20240105090000.123456-1200", "20240105090000.123456", "20240105090000.123456"},
        {RangeVR::DateTime, "20240105090000+1400", "20240105090000", "20240105090000.999999"},
        // A date-time may stop after its year or month, the offset still after it.
        {RangeVR::DateTime, "2026", "20260101000000", "20261231235959.999999"},
        {RangeVR::DateTime, "2026+0100", "20260101000000", "20261231235959.999999"},
        {RangeVR::DateTime, "202602", "20260201000000", "20260228235959.999999"},
        {RangeVR::DateTime, "202402-0500", "20240201000000", "20240229235959.999999"},
        {RangeVR::DateTime, "20261212-2027", "20261212000000", "20271231235959.999999"},
        {RangeVR::DateTime, "2026-202702", "20260101000000", "20270228235959.999999"},
        {RangeVR::DateTime, "20261212-1200-2027", "20261212000000", "20271231235959.999999"},
        {RangeVR::DateTime, "202612-", "20261201000000", ""},
        {RangeVR::DateTime, "-2027", "", "20271231235959.999999"},
        {RangeVR::DateTime, "202613", nullptr, nullptr},
        {RangeVR::DateTime, "20261", nullptr, nullptr},
        {RangeVR::DateTime, "2026121", nullptr, nullptr},
        // A worklist's date range with a time range in the retired form, folded into one.
        {RangeVR::DateTime, "2024010508:00-2024010609:30", "20240105080000", "20240106093059.999999"},
        {RangeVR::DateTime, "2024010525", nullptr, nullptr},
    };
    // Offsets are read and dropped, so bounds keep the written local time; +1400 and -1200 count
    // as offsets, but +1500 fails the key and "-1300" splits it into a range ending in the year
    // 1300.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RangeKey key;
        const bool read = ReadRangeKey(c.text, c.vr, key);
        // Reading must succeed exactly when the row gives bounds, and the bounds are compared only
        // then.
        ASSERT_EQ(read, c.first != nullptr);
        if (read) {
            EXPECT_EQ(key.first, c.first);
            EXPECT_EQ(key.last, c.last);
        }
    }
}

TEST(PersonName, TrailingEmptyComponentsAndGroupsAreNoPartOfTheName)
{
    // Trailing empty components go within each group and trailing empty groups go, but inner
    // empties stay: "Doe^^^Jr" keeps its carets, and "A^^=^^=" becomes "A". A trailing blank goes
    // too, and a backslash is an ordinary character, so only the end after it is trimmed.
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"Doe^Jane", "Doe^Jane"},
        {"Doe^Jane^^^", "Doe^Jane"},
        {"Doe^Jane^^^ ", "Doe^Jane"},
        {"Doe^^^Jr", "Doe^^^Jr"},
        {"Yamada^Tarou^^^=\xE5\xB1\xB1\xE7\x94\xB0^\xE5\xA4\xAA\xE9\x83\x8E^^=",
         "Yamada^Tarou=\xE5\xB1\xB1\xE7\x94\xB0^\xE5\xA4\xAA\xE9\x83\x8E"},
        {"=Yamada^^", "=Yamada"},
        // More components than a name may have, as other software writes them, and empty groups.
        {"Smith^Ann^^^^", "Smith^Ann"},
        {"Kato^Ken^^=\xE5\x8A\xA0\xE8\x97\xA4^\xE5\x81\xA5^^", "Kato^Ken=\xE5\x8A\xA0\xE8\x97\xA4^\xE5\x81\xA5"},
        {"Doe^Jane=", "Doe^Jane"},
        {"A^^=^^=", "A"},
        // One value, whose backslash is a character of it.
        {"Doe^Jane^^\\Roe^^", "Doe^Jane^^\\Roe"},
        {"^^^", ""},
    };
    // The shared table's rows are compared as HexOf output on both sides rather than as raw
    // strings.
    for (const auto& c : cases)
        EXPECT_EQ(WithoutTrailingEmptyComponents(c.name), c.expected) << c.name;
    // The table the databases' copies of the rule run too.
    for (const PersonNameCase& c : kPersonNameCases)
        EXPECT_EQ(HexOf(WithoutTrailingEmptyComponents(c.name)), HexOf(c.key)) << c.name;
}

// Values split at every backslash and lose their leading and trailing blanks but not inner ones,
// as in "ISO 2022 IR 87". An empty input gives no values when empties are dropped and one empty
// value when they are kept, and "1.2\\\\1.3" keeps its empty middle value.
TEST(ListValues, EachValueWithoutItsBlanksEmptyOnesKeptOnlyWhenAsked)
{
    using Values = std::vector<std::string>;
    EXPECT_EQ(ListValues("", EmptyValues::Dropped), Values());
    EXPECT_EQ(ListValues("", EmptyValues::Kept), Values({""}));
    EXPECT_EQ(ListValues(" CT \\MR\\ ", EmptyValues::Dropped), Values({"CT", "MR"}));
    EXPECT_EQ(ListValues("\\ISO 2022 IR 87 ", EmptyValues::Kept), Values({"", "ISO 2022 IR 87"}));
    EXPECT_EQ(ListValues("1.2\\\\1.3", EmptyValues::Kept), Values({"1.2", "", "1.3"}));
}
