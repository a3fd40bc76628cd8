#include "platform/socket_read.h"

#include <cerrno>
#include <sys/socket.h>

namespace platform {

ssize_t ReadWithoutWaiting(int socket, void* buffer, size_t size)
{
    ssize_t n;
    do {
        n = ::recv(socket, buffer, size, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n;
}

}  // namespace platform
