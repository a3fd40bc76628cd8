#include "platform/standard_output.h"

#include <cstdio>
#include <unistd.h>

namespace platform {

void UseLargeStandardOutputBuffer()
{
    // Never freed: standard output is written until the very end of the process.
    static char buffer[64 * 1024];
    std::setvbuf(stdout, buffer, ::isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, sizeof buffer);
}

}  // namespace platform
