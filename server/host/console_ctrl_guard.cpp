/*
 * Turns console control events into a stop of the service: a watcher thread reads them from
 * platform::ConsoleSignals, and ConsoleCtrlHandler clears the running flag and then waits for
 * endEvent, which main sets once the server has stopped.
 */
#include "server/host/console_ctrl_guard.h"

#include <cstdio>

#include "server/host/service.h"

platform::ManualResetEvent endEvent;

bool ConsoleCtrlHandler(int controlType)
{
    switch (controlType) {
    case platform::ConsoleCtrlC:
    case platform::ConsoleCtrlBreak:
    case platform::ConsoleClose:
    case platform::ConsoleShutdown: {
        CNTService::Stop();
        const unsigned result = endEvent.Wait(30000);
        std::printf("WaitForSingleObject returned %x\n", result);
        std::fflush(stdout);
        return true;
    }
    default:
        return false;
    }
}

ConsoleCtrlGuard::ConsoleCtrlGuard(bool handleShutdown) : signals_(handleShutdown)
{
    // Reset so that a Set left from an earlier guard does not end the next handler's wait at once.
    endEvent.Reset();
    if (!signals_.IsReady()) {
        std::printf("Failed to set console handler\n");
        return;
    }
    watcher_ = std::thread(&ConsoleCtrlGuard::Watch, this);
}

ConsoleCtrlGuard::~ConsoleCtrlGuard()
{
    // Set before the join, because a handler on the watcher thread may be waiting up to 30 seconds
    // on endEvent.
    endEvent.Set();
    signals_.Wake();
    if (watcher_.joinable())
        watcher_.join();
}

void ConsoleCtrlGuard::Watch()
{
    for (;;) {
        const int control = signals_.Wait();
        if (control < 0)
            return;
        ConsoleCtrlHandler(control);
    }
}
