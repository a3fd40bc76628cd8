#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace platform {
class ServiceControlSignals;
class SystemLog;
class SystemdUnitFiles;
}  // namespace platform

// Service states and control codes; traces print these numbers.
enum ServiceState : uint32_t {
    ServiceStopped = 1,
    ServiceStartPending = 2,
    ServiceStopPending = 3,
    ServiceRunning = 4,
    ServiceContinuePending = 5,
    ServicePausePending = 6,
    ServicePaused = 7
};

enum ServiceControl : uint32_t {
    ServiceControlStop = 1,
    ServiceControlPause = 2,
    ServiceControlContinue = 3,
    ServiceControlInterrogate = 4,
    ServiceControlShutdown = 5,
    ServiceControlFirstUser = 128  // user control codes run 128 to 255
};

struct ServiceStatus {
    uint32_t serviceType;
    uint32_t currentState;
    uint32_t controlsAccepted;
    uint32_t exitCode;
    uint32_t serviceSpecificExitCode;
    uint32_t checkPoint;
    uint32_t waitHint;
};

// Host of a program that runs as a systemd service: installs and removes its unit, runs it
// under the service manager (state reports through the notify socket, SIGTERM to stop,
// SIGRTMIN+n for user control code 128+n), or runs it in the console with "-r". Events go to
// the system log by message id. One object per process.
class CNTService {
public:
    CNTService(const char* serviceName, const char* description);
    virtual ~CNTService();
    virtual void OnInstall() {}
    virtual void OnUninstall() {}
    virtual void Run();
    virtual bool OnInit();
    virtual void OnStop();
    virtual void OnInterrogate();
    virtual void OnPause();
    virtual void OnContinue();
    virtual void OnShutdown();
    virtual bool OnUserControl(uint32_t code);

    // 1: a switch was carried out and the program ends; 0: go on and run.
    int ParseCommandLine(int argc, char** argv);
    // The switch ParseCommandLine carried out failed: the service could not be installed or removed.
    bool SwitchFailed() const { return switchFailed_; }
    bool IsInstalled();
    // On failure errno holds the reason.
    bool Install();
    bool Uninstall();

    // As a service: serves control requests on the calling thread while the service main
    // function runs on a thread of its own; returns when the service has stopped, or false at
    // once when no service manager started the process (errno ENOTCONN). Console run: the service
    // main function on the calling thread.
    bool StartDispatcher();

    static void ServiceMain(int argc, char** argv);
    static void Handler(uint32_t code);

    bool Initialize();
    void SetStatus(uint32_t state);
    // The run ends for a failure: the stopped state reported to the service manager carries
    // `reason` in its status text and `error` (an errno value) as ERRNO.
    void SetStopReason(int error, const std::string& reason);
    // A start that failed before a service object could run: under a service manager, the stopped
    // state as SetStopReason reports it; otherwise nothing.
    static void ReportFailedStart(int error, const std::string& reason);

    // s1 to s3 fill %1 to %3; null for none, given from the first. A log that cannot be
    // reached costs a line on standard output, and the event goes to OnEventNotReported.
    static void LogEvent(uint16_t type, uint32_t id, const char* s1 = nullptr, const char* s2 = nullptr,
                         const char* s3 = nullptr);

    // A trace line, kept only when standard error goes to the journal.
    void DebugMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));

    static bool IsRunning();
    static void Stop();

    const std::string& ServiceName() const { return serviceName_; }
    // Where "-i", "-u" and "-v" look for the unit.
    void SetUnitDirectory(const std::string& directory) { unitDirectory_ = directory; }

    static CNTService* instance;

protected:
    // An event the system log did not take, as it would have read there, so that its text is not lost
    // with it. Called on the reporting thread.
    virtual void OnEventNotReported(uint16_t /*type*/, const std::string& /*text*/) {}

    std::atomic<int> runningFlag;
    int runAsService;

private:
    bool RunControlDispatcher();
    bool RegisterHandler();
    void EnableControls();
    void ReportStatus(bool stateChanged);
    ServiceStatus StatusSnapshot();
    platform::SystemLog& EventSource();
    platform::SystemdUnitFiles UnitFiles() const;

    std::mutex eventSourceMutex_;
    std::unique_ptr<platform::SystemLog> eventSource_;
    std::string serviceName_;
    std::string description_;
    int majorVersion_;
    int minorVersion_;
    std::atomic<unsigned long> statusHandle_;
    std::mutex statusMutex_;
    ServiceStatus status_;
    std::string stopReason_;
    std::string unitDirectory_;
    bool switchFailed_ = false;

    // The control dispatcher of a service run.
    std::mutex dispatcherMutex_;
    platform::ServiceControlSignals* controls_;
    bool controlsEnabled_;
    bool serviceEnded_;
};
