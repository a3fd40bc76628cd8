#pragma once

#include <signal.h>

namespace platform {

// While it lives, the calling thread blocks every signal it can, and so does each thread it starts
// meanwhile, for good: a helper thread started before the program's signal watcher must never take
// a signal meant for it (a stop request would end the process at once).
class SignalsBlocked {
public:
    SignalsBlocked();
    ~SignalsBlocked();
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t previous_;
    bool blocked_;
};

}  // namespace platform
