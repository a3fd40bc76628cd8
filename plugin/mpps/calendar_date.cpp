/*
 * Checks that a "YYYY-MM-DD" prefix names a real day, using Gregorian leap-year rules, and returns
 * the input unchanged or empty.
 */
#include "plugin/mpps/calendar_date.h"

#include <cstdlib>

namespace {

bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

std::string CalendarDateOrNull(const std::string& sqlDate)
{
    if (sqlDate.size() < 10 || sqlDate[4] != '-' || sqlDate[7] != '-')
        return std::string();
    const int year = std::atoi(sqlDate.substr(0, 4).c_str());
    const int month = std::atoi(sqlDate.substr(5, 2).c_str());
    const int day = std::atoi(sqlDate.substr(8, 2).c_str());
    // The month is range-checked before DaysInMonth, which keeps the kDays index within 0 to 11.
    // For example, in 1900-02-29 the year 1900 is divisible by 100 but not by 400, so February has
    // 28 days and the result is empty.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return std::string();
    return sqlDate;
}
