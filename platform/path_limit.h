#pragma once

#include <cstddef>

namespace platform {

// The longest path, in bytes of its file-system form, that the system opens whole.
std::size_t MaxPathBytes();

}  // namespace platform
