#pragma once

#include <signal.h>

namespace platform {

// Control requests of the service manager, which arrive as signals: SIGTERM asks the service to
// stop; SIGRTMIN+n carries user control code 128+n; SIGRTMIN with a queued value n (sigqueue)
// carries 128+n too, so codes past the real-time signal range can be sent.
class ServiceControlSignals {
public:
    static const unsigned kStop = 1;

    // Blocks the signals in the calling thread, so threads started afterwards inherit the mask
    // and the signals wait here instead of ending the process. They stay blocked after
    // destruction: a request arriving late is dropped rather than ending the process by signal.
    ServiceControlSignals();
    ~ServiceControlSignals();
    ServiceControlSignals(const ServiceControlSignals&) = delete;
    ServiceControlSignals& operator=(const ServiceControlSignals&) = delete;

    // 0 when ready, else the errno value of the failed set-up.
    int Error() const { return error_; }

    // Blocks until a control request arrives (only when acceptControls; otherwise requests stay
    // pending) or Wake is called. Returns the control code, or 0 for a wake-up or an error.
    unsigned Wait(bool acceptControls);

    // Ends the current or next Wait; callable from any thread.
    void Wake();

private:
    unsigned ReadControl();

    int signalFd_;
    int wakeFd_;
    int error_;
};

}  // namespace platform
