#pragma once

#include <string>

// The text without the blanks that pad or surround a DICOM value.
inline std::string WithoutBlanksAround(const std::string& text)
{
    const size_t begin = text.find_first_not_of(' ');
    return begin == std::string::npos ? std::string() : text.substr(begin, text.find_last_not_of(' ') + 1 - begin);
}
