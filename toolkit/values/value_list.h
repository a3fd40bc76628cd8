#pragma once

#include <string>
#include <vector>

// Whether an empty value of a list counts: its place does in Specific Character
// Set (an empty first value is the default repertoire), elsewhere it is no
// value at all.
enum class EmptyValues { Kept, Dropped };

// The values of a backslash-separated DICOM list, each without the blanks
// around it.
std::vector<std::string> ListValues(const std::string& list, EmptyValues empty);
