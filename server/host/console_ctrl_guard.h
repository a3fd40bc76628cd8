#pragma once

#include <memory>
#include <thread>

#include "platform/console_signals.h"
#include "platform/manual_reset_event.h"

// "EndEvent": set by main once the server has stopped; the console handler waits for it.
extern platform::ManualResetEvent endEvent;

// Ctrl+C, Ctrl+Break, closing the console and shutdown stop the service and wait up to 30
// seconds for "EndEvent". Installed for the scope of main.
class ConsoleCtrlGuard {
public:
    // As a service the dispatcher reads SIGTERM; in the console the guard does.
    explicit ConsoleCtrlGuard(bool handleShutdown);
    ~ConsoleCtrlGuard();
    ConsoleCtrlGuard(const ConsoleCtrlGuard&) = delete;
    ConsoleCtrlGuard& operator=(const ConsoleCtrlGuard&) = delete;

private:
    void Watch();

    platform::ConsoleSignals signals_;
    std::thread watcher_;
};

// TRUE when the control type was handled.
bool ConsoleCtrlHandler(int controlType);
