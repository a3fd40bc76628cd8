/*
 * Checks that ReadDate accepts eight digits, or four, two and two digits joined by one separator
 * of any kind, and that it applies the calendar, leap years included. It also checks that ReadDate
 * tells a date the calendar rejects (Invalid) from text that is no date at all (NotADate).
 */
#include <gtest/gtest.h>

#include "toolkit/values/date_reader.h"

// 2000 keeps February 29 and 1900 loses it: a century year is a leap year only when it divides by
// 400. A one-digit month, a range or a letter makes the text NotADate rather than Invalid.
TEST(DateReader, AnySeparatorAndTheCalendar)
{
    struct Case {
        const char* text;
        DateText result;
        int year, month, day;
    } cases[] = {
        {"20240315", DateText::Valid, 2024, 3, 15},
        {"2024-03-15", DateText::Valid, 2024, 3, 15},
        {"2024.03.15", DateText::Valid, 2024, 3, 15},
        {"2024/03/15", DateText::Valid, 2024, 3, 15},
        {"2024 03 15", DateText::Valid, 2024, 3, 15},
        {"2024-02-29", DateText::Valid, 2024, 2, 29},
        {"2000-02-29", DateText::Valid, 2000, 2, 29},
        {"2023-02-29", DateText::Invalid, 0, 0, 0},
        {"1900-02-29", DateText::Invalid, 0, 0, 0},
        {"2024-04-31", DateText::Invalid, 0, 0, 0},
        {"2024-13-01", DateText::Invalid, 0, 0, 0},
        {"20240001", DateText::Invalid, 0, 0, 0},
        {"2024-3-15", DateText::NotADate, 0, 0, 0},
        {"20240101-20240131", DateText::NotADate, 0, 0, 0},
        {"2024-03-1x", DateText::NotADate, 0, 0, 0},
        {"", DateText::NotADate, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CalendarDate date;
        EXPECT_EQ(ReadDate(c.text, date), c.result);
        // Only a Valid result is held to the expected fields, because the other cases give zeros
        // that the reader need not write.
        if (c.result == DateText::Valid) {
            EXPECT_EQ(date.year, c.year);
            EXPECT_EQ(date.month, c.month);
            EXPECT_EQ(date.day, c.day);
        }
    }
}
