#pragma once

#include <cstddef>

namespace platform {

// Writes all `size` bytes to the descriptor, however many writes it takes and whatever signals interrupt
// them. Returns 0 or the errno value of the write that failed.
int WriteAll(int fd, const char* data, size_t size);

}  // namespace platform
