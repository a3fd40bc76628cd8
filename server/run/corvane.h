#pragma once

#include <atomic>
#include <memory>
#include <ostream>
#include <string>

#include "server/run/icorvane.h"
#include "server/plugin_api/corvane_configuration.h"
#include "server/host/service.h"

class OFCondition;

// The server: listens on the configured port and serves each association on a worker thread.
class Corvane : public CNTService, public ICorvane {
public:
    explicit Corvane(ICorvaneConfiguration* configuration);
    ~Corvane() override;

    void Run() override;
    bool OnInit() override { return true; }
    bool OnUserControl(uint32_t code) override;
    virtual void EnableVerboseMode();

    void Reserved1() override {}
    void Reserved2() override {}
    void AbortAssociations() override;
    void Reserved4() override {}
    void StartLogging() override;
    void StopLogging() override;

    // False when the file could not be opened; logging then stays where it was.
    bool SetLogFile(const char* path);

    // The running server's abort flag is set: every association is to stop.
    static bool IsAbortRequested();
    // How many aborts the running server was asked for: a worker that sees it change was running
    // when one came, even when the run loop has cleared the flag since.
    static unsigned AbortCount();

    // The run ended because the configuration failed at its start, or the server could not listen on
    // its port (at the start or after a change of port).
    bool RunFailed() const { return runFailed.load(); }

protected:
    // Written to the server's log at the event's level.
    void OnEventNotReported(uint16_t type, const std::string& text) override;

private:
    void EndFailedRun(const char* what);
    // Event 128 with the port hint, an ERROR line, and a failed run with that reason.
    void EndFailedListen(const OFCondition& cond, uint16_t port);

    std::string logFilePath;
    std::unique_ptr<std::ostream> logStream;
    std::atomic<int> abortFlag;
    std::atomic<unsigned> abortCount;
    std::atomic<bool> runFailed;
    ICorvaneConfiguration* configuration;
};
