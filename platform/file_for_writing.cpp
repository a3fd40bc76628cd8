#include "platform/file_for_writing.h"

#include <cerrno>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

int OpenFileForWriting(const std::string& name, FileDescriptor& file)
{
    // Not emptied on opening: what a planted hard link points at must stay as it was.
    FileDescriptor opened(::open(name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!opened.IsOpen())
        return errno;
    struct stat status;
    if (::fstat(opened.Get(), &status) != 0)
        return errno;
    if (!S_ISREG(status.st_mode) || status.st_nlink != 1)
        return EPERM;
    if (status.st_size != 0 && ::ftruncate(opened.Get(), 0) != 0)
        return errno;
    file = std::move(opened);
    return 0;
}

}  // namespace platform
