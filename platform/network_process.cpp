/*
 * An overwrite flag of 0 keeps any TCP_NODELAY already set, and ignoring SIGPIPE turns a write to
 * a closed peer into an EPIPE failure.
 */
#include "platform/network_process.h"

#include <csignal>
#include <cstdlib>

namespace platform {

void PrepareProcessForNetwork()
{
    ::setenv("TCP_NODELAY", "1", 0);
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace platform
