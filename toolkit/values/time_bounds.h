#pragma once

#include <string>

// The first and the last instant a DICOM date, time or date-time stands for, as texts that compare in
// time order. Each returns false, and sets nothing, for a text that isn't such a value.

// HH, HHMM and HHMMSS name a whole hour, minute or second, HHMMSS.F to HHMMSS.FFFFFF a part of a second
// (the retired HH:MM:SS form is read too). Both come as "HHMMSS" with the fraction's digits after a ".",
// a form that texts compare as the times they are and that MariaDB reads as a time ("0800" gives "080000"
// and "080059.999999").
bool ReadTimeBounds(const std::string& text, std::string& first, std::string& last);

// A day of the calendar as YYYYMMDD, read as ReadDate reads it (the retired YYYY.MM.DD too); both
// bounds are that day.
bool ReadDateBounds(const std::string& text, std::string& first, std::string& last);

// A date with an optional time after it, as YYYYMMDD followed by ReadTimeBounds' form; a date-time may
// stop after any part, so one without a time is the whole day, a year (YYYY) or a month (YYYYMM) all of
// it. A UTC offset at its end ("&ZZXX") is read and left out: stored values carry none to set against it.
bool ReadDateTimeBounds(const std::string& text, std::string& first, std::string& last);

// Whether the text is a UTC offset, "-1200" to "+1400": a sign, hours and minutes below 60.
bool IsUtcOffset(const std::string& text);
