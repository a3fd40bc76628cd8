#pragma once

namespace platform {

// Hands the heap's free pages back to the system. The allocator keeps what a burst of threads freed
// in its per-thread arenas; without this the process stays at its peak size.
void ReleaseFreeMemory();

}  // namespace platform
