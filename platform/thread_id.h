#pragma once

namespace platform {

// Kernel thread id of the calling thread, as written into log lines.
unsigned long CurrentThreadId();

}  // namespace platform
