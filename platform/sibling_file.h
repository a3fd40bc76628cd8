#pragma once

#include <string>

namespace platform {

// The file beside a program that shares its name: the program's extension replaced by `extension`,
// or `extension` appended when it has none ("corvane" -> "corvane.ini", "Corvane.exe" -> "Corvane.ini").
std::string SiblingFile(const std::string& programPath, const std::string& extension);

}  // namespace platform
