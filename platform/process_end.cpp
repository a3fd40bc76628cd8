#include "platform/process_end.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace platform {

void EndProcess(int code)
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // The C library keeps the hooks of every module in one list; quick_exit runs them and ends the
    // process as _exit does.
    std::quick_exit(code);
}

bool AtProcessEnd(void (*hook)())
{
    return std::at_quick_exit(hook) == 0;
}

}  // namespace platform
