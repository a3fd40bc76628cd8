#include "platform/thread_id.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

unsigned long CurrentThreadId()
{
    // Every log line asks: one system call per thread is enough.
    thread_local const unsigned long id = static_cast<unsigned long>(::syscall(SYS_gettid));
    return id;
}

}  // namespace platform
