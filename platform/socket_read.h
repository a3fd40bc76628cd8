#pragma once

#include <cstddef>
#include <sys/types.h>

namespace platform {

// Reads what the connected socket holds right now, up to `size` bytes, without waiting: the byte count,
// 0 at the end of the connection, or -1 with errno (EAGAIN when nothing has arrived yet).
ssize_t ReadWithoutWaiting(int socket, void* buffer, size_t size);

// Waits at most `milliseconds` for the socket to have something to read (bytes, its end or an error).
bool WaitReadable(int socket, int milliseconds);

}  // namespace platform
