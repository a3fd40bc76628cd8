/*
 * Runs a program under systemd or in the console around one CNTService object, which the static
 * instance pointer makes reachable from the static entry points. StartDispatcher calls ServiceMain
 * directly for a console run. Otherwise RunControlDispatcher starts ServiceMain on its own thread
 * and passes each control signal to Handler on the calling thread. ServiceMain runs Initialize,
 * raises runningFlag and calls Run, which lasts until a stop clears the flag. Status lives in
 * status_ under statusMutex_ and reaches the notify socket only after RegisterHandler has set
 * statusHandle_.
 */
#include "server/host/service.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <strings.h>
#include <system_error>
#include <thread>

#include "platform/event_text.h"
#include "platform/journal_stream.h"
#include "platform/program_path.h"
#include "platform/service_control_signals.h"
#include "platform/service_notify.h"
#include "platform/system_log.h"
#include "platform/systemd_unit_files.h"
#include "platform/thread_id.h"
#include "server/host/event_messages.h"
#include "server/host/service_unit.h"

// Set by the constructor and cleared only by the destructor of the object it points at; every
// static function returns without effect while it is null.
CNTService* CNTService::instance = nullptr;

namespace {

const size_t kMaxServiceName = 63;
const size_t kMaxDescription = 255;
const size_t kMaxTraceLine = 1024;
const uint32_t kServiceOwnProcess = 0x10;
// Set once the notify socket is ours to report to.
const unsigned long kRegisteredHandle = 1;

const char* StateText(uint32_t state)
{
    switch (state) {
    case ServiceStopped: return "Stopped";
    case ServiceStartPending: return "Starting";
    case ServiceStopPending: return "Stopping";
    case ServiceRunning: return "Running";
    case ServiceContinuePending: return "Continuing";
    case ServicePausePending: return "Pausing";
    case ServicePaused: return "Paused";
    default: return "Unknown";
    }
}

platform::SyslogSeverity Severity(uint16_t type)
{
    switch (type) {
    case EventTypeError: return platform::SyslogSeverity::Error;
    case EventTypeWarning: return platform::SyslogSeverity::Warning;
    case EventTypeInformation: return platform::SyslogSeverity::Info;
    default: return platform::SyslogSeverity::Notice;
    }
}

// A stop reason on the one line of a status text.
std::string OneLine(std::string text)
{
    // A notify message is a set of newline-separated VARIABLE=VALUE assignments, so a line break
    // in the reason would start a new assignment.
    for (char& c : text) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return text;
}

// The stopped state's notification: its reason in the status text and, on a change of state, a
// non-zero exit code as ERRNO.
std::string StoppedNotification(const std::string& reason, uint32_t exitCode, bool stateChanged)
{
    // Example: reason "disk full", exit code 28 and a changed state give "STATUS=Stopped: disk
    // full" with "ERRNO=28" on the next line. A repeated report gives only the STATUS line, and
    // exit code 0 never adds ERRNO.
    std::string message = std::string("STATUS=") + StateText(ServiceStopped);
    if (!reason.empty())
        message += ": " + reason;
    if (stateChanged && exitCode != 0)
        message += "\nERRNO=" + std::to_string(exitCode);
    return message;
}

}  // namespace

// A null name or description is taken as empty. A second object made later takes over instance.
CNTService::CNTService(const char* serviceName, const char* description)
    : serviceName_(std::string(serviceName ? serviceName : "").substr(0, kMaxServiceName)),
      description_(std::string(description ? description : "").substr(0, kMaxDescription)),
      majorVersion_(1),
      minorVersion_(0),
      statusHandle_(0),
      status_{kServiceOwnProcess, ServiceStopped, ServiceControlStop, 0, 0, 0, 0},
      unitDirectory_(platform::SystemdUnitDirectory()),
      controls_(nullptr),
      controlsEnabled_(false),
      serviceEnded_(false)
{
    runningFlag = 0;
    runAsService = 1;
    instance = this;
}

CNTService::~CNTService()
{
    DebugMessage("CNTService::~CNTService()");
    if (instance == this)
        instance = nullptr;
}

// Polls runningFlag every 5 seconds, so with this default a stop takes up to 5 seconds to end the
// run.
void CNTService::Run()
{
    DebugMessage("Entering CNTService::Run()");
    while (runningFlag != 0) {
        DebugMessage("Sleeping...");
        std::this_thread::sleep_for(std::chrono::milliseconds(5000));
    }
    DebugMessage("Leaving CNTService::Run()");
}

// The default accepts. An override reports failure by returning false, and the errno it leaves
// becomes the exit code that Initialize records.
bool CNTService::OnInit()
{
    DebugMessage("CNTService::OnInit()");
    return true;
}

void CNTService::OnStop()
{
    DebugMessage("CNTService::OnStop()");
}

void CNTService::OnInterrogate()
{
    DebugMessage("CNTService::OnInterrogate()");
}

void CNTService::OnPause()
{
    DebugMessage("CNTService::OnPause()");
}

void CNTService::OnContinue()
{
    DebugMessage("CNTService::OnContinue()");
}

void CNTService::OnShutdown()
{
    DebugMessage("CNTService::OnShutdown()");
}

bool CNTService::OnUserControl(uint32_t code)
{
    DebugMessage("CNTService::OnUserControl(%8.8lXH)", static_cast<unsigned long>(code));
    return false;
}

// Only argv[1] is read, compared without case. "-v", "-i" and "-u" return 1. "-r" clears
// runAsService and returns 0 for a console run. No option, or any other option, returns 0 and runs
// as a service.
int CNTService::ParseCommandLine(int argc, char** argv)
{
    if (argc < 2 || !argv[1])
        return 0;
    const char* name = serviceName_.c_str();
    const char* option = argv[1];
    if (::strcasecmp(option, "-v") == 0) {
        std::printf("%s Version %d.%d\n", name, majorVersion_, minorVersion_);
        std::printf("The service is %s installed\n", IsInstalled() ? "currently" : "not");
        return 1;
    }
    if (::strcasecmp(option, "-i") == 0) {
        if (IsInstalled()) {
            std::printf("%s is already installed\n", name);
        } else if (Install()) {
            std::printf("%s installed\n", name);
            OnInstall();
        } else {
            std::printf("%s failed to install. Error %d\n", name, errno);
            switchFailed_ = true;
        }
        return 1;
    }
    if (::strcasecmp(option, "-u") == 0) {
        if (!IsInstalled()) {
            std::printf("%s is not installed\n", name);
        } else if (Uninstall()) {
            std::printf("%s removed.\n", name);
            OnUninstall();
        } else {
            std::printf("Could not remove %s. Error %d\n", name, errno);
            switchFailed_ = true;
        }
        return 1;
    }
    if (::strcasecmp(option, "-r") == 0) {
        runAsService = 0;
        return 0;
    }
    return 0;
}

platform::SystemdUnitFiles CNTService::UnitFiles() const
{
    return platform::SystemdUnitFiles(unitDirectory_);
}

bool CNTService::IsInstalled()
{
    return UnitFiles().Exists(ServiceUnitName(serviceName_));
}

// ServiceUnitText returns empty text for an empty program path (ENOENT) or one with a line break
// (EINVAL). A non-zero result of the unit installation is passed on as errno.
bool CNTService::Install()
{
    const std::string program = platform::ProgramPath();
    const std::string unit = ServiceUnitText(serviceName_, description_, program);
    if (unit.empty()) {
        errno = program.empty() ? ENOENT : EINVAL;
        return false;
    }
    int rc = UnitFiles().Install(ServiceUnitName(serviceName_), unit, kServiceWantedBy);
    if (rc != 0) {
        errno = rc;
        return false;
    }
    LogEvent(EventTypeInformation, EventServiceInstalled, serviceName_.c_str());
    return true;
}

// A missing unit gives ENOENT before any removal is tried. A failed removal is logged as an error
// event and its code becomes errno.
bool CNTService::Uninstall()
{
    const std::string unitName = ServiceUnitName(serviceName_);
    if (!UnitFiles().Exists(unitName)) {
        errno = ENOENT;
        return false;
    }
    int rc = UnitFiles().Remove(unitName, kServiceWantedBy);
    if (rc == 0) {
        LogEvent(EventTypeInformation, EventServiceRemoved, serviceName_.c_str());
        return true;
    }
    LogEvent(EventTypeError, EventServiceNotRemoved, serviceName_.c_str());
    errno = rc;
    return false;
}

bool CNTService::StartDispatcher()
{
    if (!runAsService) {
        char* arguments[] = {const_cast<char*>(serviceName_.c_str()), nullptr};
        ServiceMain(1, arguments);
        return true;
    }
    DebugMessage("Calling StartServiceCtrlDispatcher()");
    bool ok = RunControlDispatcher();
    // errno is saved around the trace because writing the trace could change it, and the caller
    // reads the dispatcher's reason from errno.
    const int error = errno;
    DebugMessage("Returned from StartServiceCtrlDispatcher()");
    errno = error;
    return ok;
}

bool CNTService::RunControlDispatcher()
{
    if (!platform::ServiceManagerListening()) {
        errno = ENOTCONN;
        return false;
    }
    // Blocks the control signals before the service thread exists, so it and every thread it
    // starts inherit the mask.
    platform::ServiceControlSignals signals;
    if (signals.Error() != 0) {
        errno = signals.Error();
        return false;
    }
    {
        // Set under the lock before the service thread starts, so RegisterHandler on that thread
        // finds controls_ and requests stay held until EnableControls.
        std::lock_guard<std::mutex> lock(dispatcherMutex_);
        controls_ = &signals;
        controlsEnabled_ = false;
        serviceEnded_ = false;
    }
    std::thread serviceThread;
    try {
        // The lambda refers to signals in this stack frame, which lives until the join below.
        // serviceEnded_ is set before Wake so that the woken dispatcher loop sees it and leaves.
        serviceThread = std::thread([this, &signals] {
            char* arguments[] = {const_cast<char*>(serviceName_.c_str()), nullptr};
            ServiceMain(1, arguments);
            {
                std::lock_guard<std::mutex> lock(dispatcherMutex_);
                serviceEnded_ = true;
            }
            signals.Wake();
        });
    } catch (const std::system_error& e) {
        std::lock_guard<std::mutex> lock(dispatcherMutex_);
        controls_ = nullptr;
        errno = e.code().value();
        return false;
    }
    // The flags are read under the lock but Wait runs outside it, so EnableControls and the ending
    // service thread can take the lock and Wake the wait. A code of 0 calls no handler, and the
    // loop reads the flags again; this is how both wakes take effect.
    for (;;) {
        bool accept;
        {
            std::lock_guard<std::mutex> lock(dispatcherMutex_);
            if (serviceEnded_)
                break;
            accept = controlsEnabled_;
        }
        // Requests wait in the signal queue until the service runs, so a stop during start-up
        // is served once the running flag is up, not lost before it.
        uint32_t code = signals.Wait(accept);
        if (code != 0)
            Handler(code);
    }
    serviceThread.join();
    {
        std::lock_guard<std::mutex> lock(dispatcherMutex_);
        controls_ = nullptr;
    }
    // From here ReportStatus sends nothing until a new run registers.
    statusHandle_ = 0;
    return true;
}

// Fails when no dispatcher is running; ServiceMain then logs the event and returns without
// initializing.
bool CNTService::RegisterHandler()
{
    std::lock_guard<std::mutex> lock(dispatcherMutex_);
    if (!controls_)
        return false;
    statusHandle_ = kRegisteredHandle;
    return true;
}

void CNTService::EnableControls()
{
    std::lock_guard<std::mutex> lock(dispatcherMutex_);
    controlsEnabled_ = true;
    if (controls_)
        controls_->Wake();
}

// As a service, the state turns start-pending before the handler is registered, and without a
// registered handler the service never starts. runningFlag is raised before EnableControls so that
// a stop served right after can clear it. If the flag were raised later, it would overwrite that
// stop and Run would not end.
void CNTService::ServiceMain(int argc, char** argv)
{
    CNTService* service = instance;
    if (!service)
        return;
    service->DebugMessage("Entering CNTService::ServiceMain()");
    if (service->runAsService) {
        {
            std::lock_guard<std::mutex> lock(service->statusMutex_);
            service->status_.currentState = ServiceStartPending;
        }
        if (!service->RegisterHandler()) {
            LogEvent(EventTypeError, EventControlHandlerNotInstalled);
            return;
        }
    }
    if (service->Initialize()) {
        service->runningFlag = 1;
        {
            std::lock_guard<std::mutex> lock(service->statusMutex_);
            // Initialize stored OnInit's errno as the exit code; a start that succeeded runs with
            // 0 instead.
            service->status_.exitCode = 0;
            service->status_.checkPoint = 0;
            service->status_.waitHint = 0;
        }
        if (service->runAsService)
            service->EnableControls();
        service->Run();
    }
    service->SetStatus(ServiceStopped);
    service->DebugMessage("Leaving CNTService::ServiceMain()");
}

// errno is cleared before OnInit so the exit code holds only what OnInit left.
bool CNTService::Initialize()
{
    DebugMessage("Entering CNTService::Initialize()");
    SetStatus(ServiceStartPending);
    errno = 0;
    bool ok = OnInit();
    const int error = errno;
    {
        std::lock_guard<std::mutex> lock(statusMutex_);
        status_.exitCode = static_cast<uint32_t>(error);
        status_.checkPoint = 0;
        status_.waitHint = 0;
    }
    if (!ok) {
        LogEvent(EventTypeError, EventInitializationFailed);
        SetStatus(ServiceStopped);
        return false;
    }
    LogEvent(EventTypeInformation, EventServiceStarted);
    SetStatus(ServiceRunning);
    DebugMessage("Leaving CNTService::Initialize()");
    return true;
}

ServiceStatus CNTService::StatusSnapshot()
{
    std::lock_guard<std::mutex> lock(statusMutex_);
    return status_;
}

void CNTService::SetStatus(uint32_t state)
{
    DebugMessage("CNTService::SetStatus(%lu, %lu)", statusHandle_.load(), static_cast<unsigned long>(state));
    {
        std::lock_guard<std::mutex> lock(statusMutex_);
        status_.currentState = state;
    }
    ReportStatus(true);
}

void CNTService::SetStopReason(int error, const std::string& reason)
{
    std::lock_guard<std::mutex> lock(statusMutex_);
    status_.exitCode = static_cast<uint32_t>(error);
    stopReason_ = OneLine(reason);
}

// Needs no object, so it also serves before any CNTService exists. It always counts as a change of
// state, so a non-zero error is sent as ERRNO.
void CNTService::ReportFailedStart(int error, const std::string& reason)
{
    if (platform::ServiceManagerListening())
        platform::NotifyServiceManager(StoppedNotification(OneLine(reason), static_cast<uint32_t>(error), true));
}

// A state change carries the manager's keyword (READY=1, STOPPING=1, ERRNO=); a repeated
// report only the status text.
void CNTService::ReportStatus(bool stateChanged)
{
    if (!runAsService || statusHandle_ == 0)
        return;
    const ServiceStatus status = StatusSnapshot();
    std::string reason;
    {
        std::lock_guard<std::mutex> lock(statusMutex_);
        reason = stopReason_;
    }
    std::string message;
    // Example: the running state on a change gives "READY=1" then "STATUS=Running"; the repeat
    // after a control request gives only "STATUS=Running".
    if (stateChanged) {
        if (status.currentState == ServiceRunning)
            message += "READY=1\n";
        else if (status.currentState == ServiceStopPending)
            message += "STOPPING=1\n";
    }
    if (status.currentState == ServiceStopped)
        message += StoppedNotification(reason, status.exitCode, stateChanged);
    else
        message += std::string("STATUS=") + StateText(status.currentState);
    platform::NotifyServiceManager(message);
}

// Runs on the dispatcher thread. A stop reports stop-pending before OnStop, then clears
// runningFlag so that Run returns and ServiceMain reports the stopped state. The other controls
// only call their hooks.
void CNTService::Handler(uint32_t code)
{
    CNTService* service = instance;
    if (!service)
        return;
    service->DebugMessage("CNTService::Handler(%lu)", static_cast<unsigned long>(code));
    switch (code) {
    case ServiceControlStop:
        service->SetStatus(ServiceStopPending);
        service->OnStop();
        service->runningFlag = 0;
        LogEvent(EventTypeInformation, EventServiceStopped);
        break;
    case ServiceControlPause:
        service->OnPause();
        break;
    case ServiceControlContinue:
        service->OnContinue();
        break;
    case ServiceControlInterrogate:
        service->OnInterrogate();
        break;
    case ServiceControlShutdown:
        service->OnShutdown();
        break;
    default:
        // Codes 6 to 127, and user codes that OnUserControl declines, are logged as unsupported.
        if (code < ServiceControlFirstUser || !service->OnUserControl(code))
            LogEvent(EventTypeError, EventUnsupportedRequest);
        break;
    }
    service->DebugMessage("Updating status (%lu, %lu)", service->statusHandle_.load(),
                          static_cast<unsigned long>(service->StatusSnapshot().currentState));
    service->ReportStatus(false);
}

// Created on the first event, under its own mutex, because events are logged from both the
// dispatcher and the service thread.
platform::SystemLog& CNTService::EventSource()
{
    std::lock_guard<std::mutex> lock(eventSourceMutex_);
    if (!eventSource_)
        eventSource_.reset(new platform::SystemLog(ServiceSlug(serviceName_), platform::SystemLogSocketPath()));
    return *eventSource_;
}

// errno is saved and restored so that an event logged between a failing call and the read of its
// errno leaves the reason in place. Nothing is logged while no CNTService exists.
void CNTService::LogEvent(uint16_t type, uint32_t id, const char* s1, const char* s2, const char* s3)
{
    CNTService* service = instance;
    if (!service)
        return;
    const int savedErrno = errno;
    const std::string text = platform::EventRecord(id, FormatEventMessage(id, s1, s2, s3));
    int rc = service->EventSource().Send(Severity(type), text);
    if (rc != 0) {
        std::printf("ReportEvent failed with error %d\n", rc);
        service->OnEventNotReported(type, text);
    }
    errno = savedErrno;
}

void CNTService::DebugMessage(const char* format, ...)
{
    if (!platform::StandardErrorIsJournal())
        return;
    char line[kMaxTraceLine];
    int prefix = std::snprintf(line, sizeof line, "[%s](%lu): ", serviceName_.c_str(), platform::CurrentThreadId());
    if (prefix < 0)
        return;
    // A prefix that fills the buffer leaves no room for the message, and the truncated prefix
    // alone is written.
    if (static_cast<size_t>(prefix) < sizeof line) {
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(line + prefix, sizeof line - static_cast<size_t>(prefix), format, arguments);
        va_end(arguments);
    }
    std::string text(line);
    text.resize(std::min(text.size(), kMaxTraceLine - 1));
    platform::WriteStandardError(text + "\n");
}

bool CNTService::IsRunning()
{
    CNTService* service = instance;
    // True only while the flag is exactly 1; it is 0 before a successful Initialize and after a
    // stop.
    return service && service->runningFlag == 1;
}

void CNTService::Stop()
{
    CNTService* service = instance;
    if (service)
        service->runningFlag = 0;
}
