#pragma once

namespace platform {

// Process settings every network user wants: Nagle's algorithm off unless the administrator
// said otherwise (it costs tens of milliseconds per small message), and a peer that vanishes
// mid-write failing the write instead of killing the process.
void PrepareProcessForNetwork();

}  // namespace platform
