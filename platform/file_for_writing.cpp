#include "platform/file_for_writing.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
const size_t kBufferBytes = 64 * 1024;
}

int OpenFileForWriting(const std::string& name, std::FILE*& file)
{
    file = nullptr;
    // Not emptied on opening: what a planted hard link points at must stay as it was.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    struct stat status;
    int error = 0;
    if (::fstat(fd, &status) != 0)
        error = errno;
    else if (!S_ISREG(status.st_mode) || status.st_nlink != 1)
        error = EPERM;
    else if (status.st_size != 0 && ::ftruncate(fd, 0) != 0)
        error = errno;
    else if ((file = ::fdopen(fd, "wb")) == nullptr)
        error = errno;
    if (error != 0) {
        ::close(fd);
        return error;
    }
    // A received object mostly arrives in pieces of a PDU or less: one write per 64 KiB, not per 4 KiB.
    std::setvbuf(file, nullptr, _IOFBF, kBufferBytes);
    return 0;
}

}  // namespace platform
