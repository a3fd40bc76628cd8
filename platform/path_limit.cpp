#include "platform/path_limit.h"

#include <climits>

namespace platform {

std::size_t MaxPathBytes()
{
    return PATH_MAX - 1;  // PATH_MAX counts the terminator
}

}  // namespace platform
