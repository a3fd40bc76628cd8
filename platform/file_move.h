#pragma once

#include <string>

namespace platform {

// Moves `from` to `to` without ever replacing a file at `to` (EEXIST then). Across file systems
// the data is copied and synced first; `from` is removed only once the copy is in place.
// Returns 0 or the errno value; on failure `from` is left where it was.
int MoveFileNoReplace(const std::string& from, const std::string& to);

}  // namespace platform
