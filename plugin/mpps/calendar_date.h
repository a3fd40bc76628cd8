#pragma once

#include <string>

// A database date or date-time ("YYYY-MM-DD..."), or empty when its day is not in the calendar
// (the library reads 19700230 as a date; a database refuses or misfiles it).
std::string CalendarDateOrNull(const std::string& sqlDate);
