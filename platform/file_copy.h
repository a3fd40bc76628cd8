#pragma once

#include <string>

namespace platform {

// Copies `from` to a unique name beside `to`, syncs it, then puts it at `to`: renamed over an
// existing file when `replace`, else linked (EEXIST when `to` exists). `from` is removed only
// once the copy is in place. Returns 0 or the errno value.
int CopyBesideThenPlace(const std::string& from, const std::string& to, bool replace);

}  // namespace platform
