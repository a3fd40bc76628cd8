/*
 * Turns console signals into ConsoleControl codes through a signalfd, with an eventfd that lets
 * another thread end a wait. The constructor blocks the signals in the calling thread and opens
 * both descriptors, and IsReady reports whether that all worked. Wait polls both descriptors until
 * one is readable. Wake adds to the eventfd counter, which Wait never reads, so after one Wake
 * every Wait returns -1 at once.
 */
#include "platform/console_signals.h"

#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace platform {

ConsoleSignals::ConsoleSignals(bool includeTerminate) : signalFd_(-1), wakeFd_(-1)
{
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int s : {SIGINT, SIGQUIT, SIGHUP, SIGTERM})
        sigaddset(&blocked, s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
        sigaddset(&blocked, s);
    // If the mask cannot be set, both descriptors stay -1 and IsReady is false.
    if (::pthread_sigmask(SIG_BLOCK, &blocked, nullptr) != 0)
        return;
    sigset_t watched;
    sigemptyset(&watched);
    for (int s : {SIGINT, SIGQUIT, SIGHUP})
        sigaddset(&watched, s);
    // SIGTERM is always blocked but is watched only on request; otherwise it stays pending for
    // another reader.
    if (includeTerminate)
        sigaddset(&watched, SIGTERM);
    signalFd_ = ::signalfd(-1, &watched, SFD_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
}

ConsoleSignals::~ConsoleSignals()
{
    if (signalFd_ >= 0)
        ::close(signalFd_);
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

int ConsoleSignals::Wait()
{
    for (;;) {
        // The wake descriptor comes first, so a Wake wins over a signal that arrives at the same
        // moment.
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {signalFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (fds[0].revents & POLLIN)
            return -1;
        if (fds[1].revents & POLLIN) {
            signalfd_siginfo info{};
            // A short read yields no whole siginfo record, so polling starts again.
            if (::read(signalFd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
                continue;
            switch (static_cast<int>(info.ssi_signo)) {
            case SIGINT: return ConsoleCtrlC;
            case SIGQUIT: return ConsoleCtrlBreak;
            case SIGHUP: return ConsoleClose;
            case SIGTERM: return ConsoleShutdown;
            default: continue;
            }
        }
    }
}

void ConsoleSignals::Wake()
{
    const uint64_t one = 1;
    ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
    (void)ignored;
}

}  // namespace platform
