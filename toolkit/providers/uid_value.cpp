/*
 * Checks UID text and strips the one padding NUL from raw UI values before checking them.
 */
#include "toolkit/providers/uid_value.h"

namespace {

const size_t kMaxUidLength = 64;

}  // namespace

bool IsUidText(const std::string& uid)
{
    if (uid.empty() || uid.size() > kMaxUidLength)
        return false;
    // Starting with '.' as previous rejects a leading dot, and the return rejects a trailing one;
    // "1..2" fails at its second dot.
    char previous = '.';
    for (char c : uid) {
        if (c == '.') {
            if (previous == '.')
                return false;
        } else if (c < '0' || c > '9') {
            return false;
        }
        previous = c;
    }
    return previous != '.';
}

bool UidFromRawValue(const std::string& raw, std::string& uid)
{
    uid = raw;
    // Only an even-length value loses a trailing NUL: "1.2" plus NUL (four bytes) becomes "1.2",
    // while an odd-length value ending in NUL keeps it and fails.
    if (uid.size() % 2 == 0 && !uid.empty() && uid.back() == '\0')
        uid.pop_back();
    return IsUidText(uid);
}
