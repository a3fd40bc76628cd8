#pragma once

#include <string>

// The first and the last instant a DICOM time stands for: HH, HHMM and HHMMSS name a whole hour, minute
// or second, HHMMSS.F to HHMMSS.FFFFFF a part of a second (the retired HH:MM:SS form is read too). Both
// come as "HHMMSS" with the fraction's digits after a ".", a form that texts compare as the times they
// are and that MariaDB reads as a time ("0800" gives "080000" and "080059.999999"). False, and nothing
// set, for any other text.
bool ReadTimeBounds(const std::string& text, std::string& first, std::string& last);
