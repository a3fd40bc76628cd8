#pragma once

namespace platform {

// Console control events, numbered as the handler expects them.
enum ConsoleControl { ConsoleCtrlC = 0, ConsoleCtrlBreak = 1, ConsoleClose = 2, ConsoleShutdown = 6 };

// Turns SIGINT (Ctrl+C), SIGQUIT (Ctrl+Break), SIGHUP (console closed) and, when asked, SIGTERM
// (shutdown) into console control events. Blocks those signals, and the real-time signals that
// carry service control codes, in the calling thread before any other thread exists, so no
// thread dies of them; the service dispatcher reads SIGTERM and the real-time signals itself.
class ConsoleSignals {
public:
    explicit ConsoleSignals(bool includeTerminate);
    ~ConsoleSignals();
    ConsoleSignals(const ConsoleSignals&) = delete;
    ConsoleSignals& operator=(const ConsoleSignals&) = delete;

    bool IsReady() const { return signalFd_ >= 0 && wakeFd_ >= 0; }
    // Blocks until a console event arrives (returned) or Wake is called (-1).
    int Wait();
    void Wake();

private:
    int signalFd_;
    int wakeFd_;
};

}  // namespace platform
