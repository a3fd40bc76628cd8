/*
 * Blocks every signal on construction and restores the saved mask on destruction, only when the
 * block succeeded.
 */
#include "platform/signals_blocked.h"

#include <pthread.h>

namespace platform {

SignalsBlocked::SignalsBlocked() : previous_(), blocked_(false)
{
    sigset_t all;
    sigfillset(&all);
    blocked_ = ::pthread_sigmask(SIG_BLOCK, &all, &previous_) == 0;
}

SignalsBlocked::~SignalsBlocked()
{
    if (blocked_)
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace platform
