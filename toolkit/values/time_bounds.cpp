/*
 * Turns DICOM date, time and date-time texts into a first and a last instant written as digit
 * strings, so that comparing two texts compares the instants. ReadDateTimeBounds strips a trailing
 * UTC offset and passes the date part to ReadDateTimeDate. That function hands eight-character
 * dates to ReadDateBounds and widens a bare year or month itself. The time part's bounds then come
 * from ReadTimeBounds, or cover the whole day when there is no time. Each reader writes its
 * outputs only after the whole text has been accepted.
 */
#include "toolkit/values/time_bounds.h"

#include "toolkit/values/blanks.h"
#include "toolkit/values/date_reader.h"

namespace {

// Left-pads with zeros up to width; a longer number is kept whole, so 7 at width 2 gives "07".
std::string Digits(int value, size_t width)
{
    const std::string digits = std::to_string(value);
    return std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
}

// A date-time's date may stop after its year or its month, and then stands for the whole of it.
bool ReadDateTimeDate(const std::string& text, std::string& first, std::string& last)
{
    if (text.size() == 8)
        return ReadDateBounds(text, first, last);
    if ((text.size() != 4 && text.size() != 6) || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int year = std::stoi(text.substr(0, 4));
    const int firstMonth = text.size() == 6 ? std::stoi(text.substr(4, 2)) : 1;
    const int lastMonth = text.size() == 6 ? firstMonth : 12;
    if (!IsValidDate(year, firstMonth, 1))
        return false;
    // Counting down from 31 finds the month's length: February 2023 stops at 28.
    int lastDay = 31;
    while (!IsValidDate(year, lastMonth, lastDay))
        --lastDay;
    first = Digits(year, 4) + Digits(firstMonth, 2) + "01";
    last = Digits(year, 4) + Digits(lastMonth, 2) + Digits(lastDay, 2);
    return true;
}

}  // namespace

bool IsUtcOffset(const std::string& text)
{
    if (text.size() != 5 || (text[0] != '+' && text[0] != '-'))
        return false;
    for (size_t i = 1; i < 5; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    const int hours = (text[1] - '0') * 10 + (text[2] - '0');
    const int minutes = (text[3] - '0') * 10 + (text[4] - '0');
    // Positive offsets reach 14 hours and negative ones 12, so "+1400" passes and "-1300" does
    // not.
    return minutes < 60 && hours <= (text[0] == '+' ? 14 : 12);
}

bool ReadTimeBounds(const std::string& text, std::string& first, std::string& last)
{
    const size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos)
        return false;
    const size_t end = text.find_last_not_of(' ') + 1;
    std::string digits;
    std::string fraction;
    bool inFraction = false;
    for (size_t i = begin; i < end; ++i) {
        const char c = text[i];
        if (c == ':' && !inFraction)
            continue;
        // A dot opens the fraction only after all six hour, minute and second digits; anywhere
        // else it fails below as a non-digit.
        if (c == '.' && !inFraction && digits.size() == 6) {
            inFraction = true;
            continue;
        }
        if (c < '0' || c > '9')
            return false;
        (inFraction ? fraction : digits) += c;
    }
    if (digits.empty() || digits.size() % 2 != 0 || digits.size() > 6 || fraction.size() > 6 ||
        (inFraction && fraction.empty()))
        return false;
    // Missing minute or second pairs read as 0, so "08" is checked as 08:00:00.
    const auto part = [&digits](size_t at) { return at < digits.size() ? std::stoi(digits.substr(at, 2)) : 0; };
    if (!IsValidTime(part(0), part(2), part(4)))
        return false;
    // What a time leaves out runs from its start to its end: minutes and seconds 00 to 59, the fraction
    // from nothing to all nines. Trailing zeros of a fraction say nothing, so the first instant drops them
    // and equal times stay equal texts.
    first = digits + std::string("0000").substr(digits.size() - 2);
    // The padding depends on digits.size() - 2: "0800" takes "00" and "59", while a full "HHMMSS"
    // takes nothing.
    last = digits + std::string("5959").substr(digits.size() - 2);
    const size_t significant = fraction.find_last_not_of('0');
    if (significant != std::string::npos)
        first += "." + fraction.substr(0, significant + 1);
    // The last instant always carries six fraction digits: "120000.5" gives first "120000.5" and
    // last "120000.599999".
    last += "." + fraction + std::string(6 - fraction.size(), '9');
    return true;
}

bool ReadDateBounds(const std::string& text, std::string& first, std::string& last)
{
    const std::string trimmed = WithoutBlanksAround(text);
    CalendarDate date;
    // Only a dot between the parts: in a key a "-" marks a range.
    if (trimmed.size() == 10 && (trimmed[4] != '.' || trimmed[7] != '.'))
        return false;
    if (ReadDate(trimmed, date) != DateText::Valid)
        return false;
    // "2024.03.15" becomes "20240315"; an eight-character text is kept as it is.
    first = last = trimmed.size() == 8 ? trimmed : trimmed.substr(0, 4) + trimmed.substr(5, 2) + trimmed.substr(8, 2);
    return true;
}

bool ReadDateTimeBounds(const std::string& text, std::string& first, std::string& last)
{
    std::string value = WithoutBlanksAround(text);
    // The offset is cut only when something precedes it: "20240315+0100" leaves "20240315".
    if (value.size() > 5 && IsUtcOffset(value.substr(value.size() - 5)))
        value.erase(value.size() - 5);
    // Without a time part, these defaults make the bounds span the whole day.
    std::string dateFirst, dateLast, timeFirst = "000000", timeLast = "235959.999999";
    if (!ReadDateTimeDate(value.substr(0, 8), dateFirst, dateLast) ||
        (value.size() > 8 && !ReadTimeBounds(value.substr(8), timeFirst, timeLast)))
        return false;
    first = dateFirst + timeFirst;
    last = dateLast + timeLast;
    return true;
}
