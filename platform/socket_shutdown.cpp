/*
 * Thin wrappers over shutdown for both directions or only sending; their results are ignored.
 */
#include "platform/socket_shutdown.h"

#include <sys/socket.h>

namespace platform {

void ShutdownSocket(int socket)
{
    ::shutdown(socket, SHUT_RDWR);
}

void ShutdownSending(int socket)
{
    ::shutdown(socket, SHUT_WR);
}

}  // namespace platform
