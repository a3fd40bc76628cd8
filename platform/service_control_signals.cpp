/*
 * Turns SIGTERM and the real-time signals into control codes read from a signalfd, with an eventfd
 * beside it to break off a wait. The constructor blocks the signals and opens both descriptors,
 * keeping the errno of the first failure. Wait checks the wake descriptor first, so a Wake wins
 * over a request that arrives with it, and hands readable signal data to ReadControl, which maps
 * it to kStop or to a code from 128 up. Signals that map to no code leave Wait looping.
 */
#include "platform/service_control_signals.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace platform {

namespace {

// User codes span 128 to 255, so a queued value above 127 is refused.
const unsigned kFirstUserCode = 128;
const unsigned kLastUserCode = 255;

}  // namespace

ServiceControlSignals::ServiceControlSignals() : signalFd_(-1), wakeFd_(-1), error_(0)
{
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
        sigaddset(&mask, s);
    // pthread_sigmask returns the error number itself rather than setting errno, so it is stored
    // as it comes.
    error_ = ::pthread_sigmask(SIG_BLOCK, &mask, nullptr);
    if (error_ != 0)
        return;
    signalFd_ = ::signalfd(-1, &mask, SFD_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (signalFd_ < 0 || wakeFd_ < 0)
        error_ = errno;
}

ServiceControlSignals::~ServiceControlSignals()
{
    if (signalFd_ >= 0)
        ::close(signalFd_);
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

unsigned ServiceControlSignals::Wait(bool acceptControls)
{
    if (error_ != 0)
        return 0;
    for (;;) {
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {signalFd_, POLLIN, 0}};
        // With acceptControls false only the wake descriptor is polled, and signals stay queued in
        // the kernel for a later Wait.
        int n = ::poll(fds, acceptControls ? 2 : 1, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return 0;
        }
        if (fds[0].revents & POLLIN) {
            uint64_t count;
            // Reading resets the eventfd counter, so several Wake calls before a Wait end only
            // that one Wait.
            ssize_t ignored = ::read(wakeFd_, &count, sizeof count);
            (void)ignored;
            return 0;
        }
        if (acceptControls && (fds[1].revents & POLLIN)) {
            unsigned code = ReadControl();
            if (code != 0)
                return code;
        }
    }
}

unsigned ServiceControlSignals::ReadControl()
{
    signalfd_siginfo info {};
    // A short or failed read gives 0, which Wait treats as no request and polls again.
    if (::read(signalFd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
        return 0;
    const int signal = static_cast<int>(info.ssi_signo);
    if (signal == SIGTERM)
        return kStop;
    // Example: SIGRTMIN queued with value 5 gives 133; a plain SIGRTMIN, not SI_QUEUE, falls
    // through to the next test and gives 128.
    if (signal == SIGRTMIN && info.ssi_code == SI_QUEUE) {
        if (info.ssi_int < 0 || info.ssi_int > static_cast<int>(kLastUserCode - kFirstUserCode))
            return 0;
        return kFirstUserCode + static_cast<unsigned>(info.ssi_int);
    }
    if (signal >= SIGRTMIN && signal <= SIGRTMAX)
        return kFirstUserCode + static_cast<unsigned>(signal - SIGRTMIN);
    return 0;
}

void ServiceControlSignals::Wake()
{
    uint64_t one = 1;
    // Adding 1 makes the eventfd readable until the next Wait reads it back.
    ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
    (void)ignored;
}

}  // namespace platform
