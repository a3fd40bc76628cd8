#pragma once

#include <string>

// Dates as databases and peers write them: "YYYYMMDD", or "YYYY?MM?DD" with any one character between
// the parts ("2024-03-15", "2024.03.15", "2024/03/15").

enum class DateText {
    NotADate,  // some other text: a range, a name, a partial date
    Invalid,   // shaped like a date, but no day of the calendar
    Valid
};

struct CalendarDate {
    int year = 0;
    int month = 0;
    int day = 0;
};

// Reads `text` as one date; `date` is set only when the result is Valid.
DateText ReadDate(const std::string& text, CalendarDate& date);

// Year 0 to 9999, month 1 to 12, the day within its month.
bool IsValidDate(int year, int month, int day);
bool IsValidTime(int hour, int minute, int second);
