#include "server/plugin_api/peer_path.h"

namespace {

const size_t kMaxUidLength = 64;

}  // namespace

bool IsValidUid(const std::string& uid)
{
    if (uid.empty() || uid.size() > kMaxUidLength)
        return false;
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

std::string SafeFolderName(const std::string& aeTitle)
{
    if (aeTitle.empty())
        return "_";
    std::string name = aeTitle;
    for (char& c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F)
            c = '_';
    }
    if (name[0] == '.')
        name[0] = '_';
    return name;
}
