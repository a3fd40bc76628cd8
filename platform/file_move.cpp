#include "platform/file_move.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "platform/file_copy.h"

namespace platform {

int MoveFileNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno == EXDEV)
        return CopyBesideThenPlace(from, to, false);
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // File systems without RENAME_NOREPLACE: a hard link refuses an existing target too.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno == EXDEV ? CopyBesideThenPlace(from, to, false) : errno;
    ::unlink(from.c_str());
    return 0;
}

}  // namespace platform
