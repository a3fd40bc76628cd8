/*
 * Opens `path` read-only only to obtain a descriptor for syncfs.
 */
#include "platform/file_system_sync.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

int SyncFileSystemOf(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // errno is saved before close, which could overwrite it.
    const int error = ::syncfs(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

}  // namespace platform
