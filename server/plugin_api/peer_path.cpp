/*
 * Prepares values a peer sends for use as path parts: UIDs go through the toolkit's check, and AE
 * titles are rewritten byte by byte.
 */
#include "server/plugin_api/peer_path.h"

#include "toolkit/providers/uid_value.h"

bool IsValidUid(const std::string& uid)
{
    return IsUidText(uid);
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
    // After this, a title of "." or ".." cannot name the same folder or its parent.
    if (name[0] == '.')
        name[0] = '_';
    return name;
}
