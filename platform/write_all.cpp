/*
 * Loops over write until every byte is out, retrying after a signal and moving past each partial
 * write.
 */
#include "platform/write_all.h"

#include <cerrno>
#include <unistd.h>

namespace platform {

int WriteAll(int fd, const char* data, size_t size)
{
    size_t left = size;
    // A size of 0 writes nothing and returns 0.
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace platform
