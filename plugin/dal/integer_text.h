#pragma once

#include <string>

// Reading integer columns. Both skip leading white space, take a sign and the decimal digits up to
// the first other character.

// No leading digit: std::invalid_argument "invalid stoi argument"; beyond 32 bits: std::out_of_range
// "stoi argument out of range".
int StrictInt(const std::string& text);
// No leading digit: 0; beyond 32 bits: the nearest 32-bit limit.
int LenientInt(const std::string& text);
