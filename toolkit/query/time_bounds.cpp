#include "toolkit/query/time_bounds.h"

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
    // What a time leaves out runs from its start to its end: minutes and seconds 00 to 59, the fraction
    // from nothing to all nines. Trailing zeros of a fraction say nothing, so the first instant drops them
    // and equal times stay equal texts.
    first = digits + std::string("0000").substr(digits.size() - 2);
    last = digits + std::string("5959").substr(digits.size() - 2);
    const size_t significant = fraction.find_last_not_of('0');
    if (significant != std::string::npos)
        first += "." + fraction.substr(0, significant + 1);
    last += "." + fraction + std::string(6 - fraction.size(), '9');
    return true;
}
