/*
 * Implements ownership transfer and closing for FileDescriptor. Release hands out the descriptor
 * without closing it, and Close marks it -1 so that the destructor closes nothing again.
 */
#include "platform/file_descriptor.h"

#include <cerrno>
#include <unistd.h>

namespace platform {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    // Without this check, a self-move would close the descriptor and then take back -1.
    if (this != &other) {
        Reset();
        fd_ = other.Release();
    }
    return *this;
}

int FileDescriptor::Release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

int FileDescriptor::Close()
{
    if (fd_ < 0)
        return 0;
    const int rc = ::close(fd_);
    // The descriptor is marked closed even when close fails, so it is never closed twice.
    fd_ = -1;
    return rc == 0 ? 0 : errno;
}

}  // namespace platform
