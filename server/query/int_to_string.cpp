/*
 * Formats an int in a radix from 2 to 36 with lowercase letters; any other radix means 10.
 */
#include "server/query/int_to_string.h"

#include <algorithm>

std::string IntToString(int value, int radix)
{
    if (radix < 2 || radix > 36)
        radix = 10;
    // Widened first: the most negative int has no positive counterpart.
    long long rest = value < 0 ? -static_cast<long long>(value) : value;
    std::string digits;
    // Digits come least significant first and are reversed together with the sign: -255 in radix
    // 16 builds "ff-" and gives "-ff".
    do {
        digits.push_back("0123456789abcdefghijklmnopqrstuvwxyz"[rest % radix]);
        rest /= radix;
    } while (rest > 0);
    if (value < 0)
        digits.push_back('-');
    std::reverse(digits.begin(), digits.end());
    return digits;
}
