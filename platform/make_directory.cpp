/*
 * Wraps mkdir; an existing directory is reported as EEXIST.
 */
#include "platform/make_directory.h"

#include <cerrno>
#include <sys/stat.h>

namespace platform {

int MakeDirectory(const std::string& path)
{
    return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

}  // namespace platform
