#pragma once

#include <string>

// The value's digits in the radix (2 to 36), lower-case letters above 9, a minus sign for negative values.
std::string IntToString(int value, int radix);
