/*
 * Sends two buffers with one scatter-gather sendmsg after another, moving through them after each
 * partial send until both are out.
 */
#include "platform/socket_send.h"

#include <cerrno>
#include <sys/socket.h>
#include <sys/uio.h>

namespace platform {

int SendBoth(int socket, const void* first, size_t firstSize, const void* second, size_t secondSize)
{
    iovec parts[2] = {{const_cast<void*>(first), firstSize}, {const_cast<void*>(second), secondSize}};
    iovec* next = parts;
    int count = 2;
    while (count > 0) {
        // An empty part is passed over without a send; when both are empty nothing is sent and 0
        // is returned.
        if (next->iov_len == 0) {
            ++next;
            --count;
            continue;
        }
        msghdr message = {};
        message.msg_iov = next;
        message.msg_iovlen = static_cast<size_t>(count);
        // MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE.
        const ssize_t sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        size_t left = static_cast<size_t>(sent);
        // Example: parts of 10 and 20 bytes with 15 sent: the first is used up, left becomes 5,
        // and the second resumes 5 bytes in with 15 to go.
        while (count > 0 && left >= next->iov_len) {
            left -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + left;
            next->iov_len -= left;
        }
    }
    return 0;
}

}  // namespace platform
