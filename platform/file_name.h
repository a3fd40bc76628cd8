#pragma once

#include <string>

namespace platform {

// File names travel through the toolkit as narrow or wide text; on disk they are UTF-8.
std::string ToFileSystemName(const std::string& name);
std::string ToFileSystemName(const std::wstring& name);
std::wstring FromFileSystemName(const std::string& name);

}  // namespace platform
