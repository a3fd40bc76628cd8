/*
 * Parses a leading decimal integer from text with one shared reader and maps its outcome two ways.
 * StrictInt throws the way std::stoi does. LenientInt substitutes 0 or the nearest int limit
 * instead.
 */
#include "plugin/dal/integer_text.h"

#include <cctype>
#include <climits>
#include <stdexcept>

namespace {

enum class Reading { Number, NoDigit, TooLarge, TooSmall };

Reading ReadInt(const std::string& text, int& number)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Empty text, blanks only, or a sign with no digit after it all end here as NoDigit.
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
        return Reading::NoDigit;
    long long value = 0;
    bool overflow = false;
    // Reading stops at the first non-digit, so " 42abc" reads as 42.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // Clamping at INT_MAX + 1 keeps the long long from overflowing on long digit runs. It also
        // lets "-2147483648" reach exactly INT_MIN after negation.
        if (value > static_cast<long long>(INT_MAX) + 1) {
            overflow = true;
            value = static_cast<long long>(INT_MAX) + 1;
        }
    }
    if (negative)
        value = -value;
    // "2147483648" gives INT_MAX + 1 with no overflow flag, so it is TooLarge. "-2147483649" sets
    // overflow, so it is TooSmall.
    if (overflow || value > INT_MAX)
        return negative ? Reading::TooSmall : Reading::TooLarge;
    if (value < INT_MIN)
        return Reading::TooSmall;
    number = static_cast<int>(value);
    return Reading::Number;
}

}  // namespace

int StrictInt(const std::string& text)
{
    int number = 0;
    switch (ReadInt(text, number)) {
    case Reading::Number:
        return number;
    case Reading::NoDigit:
        throw std::invalid_argument("invalid stoi argument");
    // Both TooLarge and TooSmall land here.
    default:
        throw std::out_of_range("stoi argument out of range");
    }
}

int LenientInt(const std::string& text)
{
    int number = 0;
    switch (ReadInt(text, number)) {
    case Reading::Number:
        return number;
    case Reading::NoDigit:
        return 0;
    case Reading::TooLarge:
        return INT_MAX;
    // Only TooSmall reaches this case.
    default:
        return INT_MIN;
    }
}
