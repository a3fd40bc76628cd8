/*
 * Reads a date written as eight digits, or as digit groups of four, two and two with one character
 * between each, then checks it against the calendar. A date that is well shaped but impossible is
 * told apart from text that is no date at all.
 */
#include "toolkit/values/date_reader.h"

namespace {

bool Digits(const std::string& text, size_t start, size_t count, int& value)
{
    value = 0;
    for (size_t i = start; i < start + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

bool IsLeapYear(int year)
{
    // Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

}  // namespace

DateText ReadDate(const std::string& text, CalendarDate& date)
{
    CalendarDate read;
    bool shaped = false;
    // In the ten-character form, the characters at 4 and 7 are never looked at, so any separator
    // passes.
    if (text.size() == 8)
        shaped = Digits(text, 0, 4, read.year) && Digits(text, 4, 2, read.month) && Digits(text, 6, 2, read.day);
    else if (text.size() == 10)
        shaped = Digits(text, 0, 4, read.year) && Digits(text, 5, 2, read.month) && Digits(text, 8, 2, read.day);
    if (!shaped)
        return DateText::NotADate;
    if (!IsValidDate(read.year, read.month, read.day))
        return DateText::Invalid;
    // The caller's date is written only for a valid date, never for a malformed or impossible one.
    date = read;
    return DateText::Valid;
}

bool IsValidDate(int year, int month, int day)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Days are checked against the month's length: "20230229" reads as Invalid, "20240229" as
    // Valid.
    if (year < 0 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    const int days = kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
    return day <= days;
}

bool IsValidTime(int hour, int minute, int second)
{
    // 60: a leap second
    return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second <= 60;
}
