/*
 * A plain rename, which replaces `to` atomically within one file system, is tried first; only
 * EXDEV falls back to copying beside `to` and renaming over it.
 */
#include "platform/file_replace.h"

#include <cerrno>
#include <cstdio>

#include "platform/file_copy.h"

namespace platform {

int ReplaceFile(const std::string& from, const std::string& to)
{
    if (::rename(from.c_str(), to.c_str()) == 0)
        return 0;
    if (errno != EXDEV)
        return errno;
    return CopyBesideThenPlace(from, to, true);
}

}  // namespace platform
