#pragma once

#include <string>

namespace platform {

// Moves `from` to `to`, atomically replacing a file already at `to`: readers see either the
// old or the new file, never none. Across file systems the data is copied beside `to`,
// synced and renamed over it; `from` is removed only once the copy is in place.
// Returns 0 or the errno value; on failure `from` is left where it was.
int ReplaceFile(const std::string& from, const std::string& to);

}  // namespace platform
