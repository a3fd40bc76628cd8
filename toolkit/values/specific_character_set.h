#pragma once

#include <string>

class DcmItem;

// The Specific Character Set (0008,0005) of a data set or query identifier as the one converter takes it:
// its values without padding, joined by "\" ("\ISO 2022 IR 87"); empty when absent or all values are
// empty. Items of sequences inherit their data set's and are not asked.
std::string SpecificCharacterSetOf(DcmItem& item);
