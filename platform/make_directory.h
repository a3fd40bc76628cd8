#pragma once

#include <string>

namespace platform {

// Creates one directory (mode 0777 less the umask). Returns 0 or the errno value.
int MakeDirectory(const std::string& path);

}  // namespace platform
