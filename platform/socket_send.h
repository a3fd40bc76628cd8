#pragma once

#include <cstddef>

namespace platform {

// Sends `first` and then `second` on the connected socket as one piece, however many sends it takes
// (each bounded by the socket's send time-out). Returns 0 or the errno value of the send that failed.
int SendBoth(int socket, const void* first, size_t firstSize, const void* second, size_t secondSize);

}  // namespace platform
