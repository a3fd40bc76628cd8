/*
 * Socket read helpers: a read that never waits and a wait bounded by a time-out, so a caller can
 * drain what arrived and then wait.
 */
#include "platform/socket_read.h"

#include <cerrno>
#include <poll.h>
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

bool WaitReadable(int socket, int milliseconds)
{
    pollfd wanted = {socket, POLLIN, 0};
    // False both on time-out and when poll itself fails.
    return ::poll(&wanted, 1, milliseconds) > 0;
}

}  // namespace platform
