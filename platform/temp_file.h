#pragma once

#include <string>

namespace platform {

// Creates a new empty file "<folder>/<prefix><hex>.TMP" that no other thread or process has
// (O_EXCL), mode 0666 less the umask. Returns 0 and the name, or the errno value.
int CreateTempFile(const std::string& folder, const std::string& prefix, std::string& name);

}  // namespace platform
