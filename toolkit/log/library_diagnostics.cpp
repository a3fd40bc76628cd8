/*
 * Sends the DICOM library's log4cplus output to the application's Logger. One forwarding appender
 * replaces the root logger's appenders, and the root is set to WARN. Each event's level is mapped
 * to a Logger level, and the event is dropped when that level is above GetLogLevel(). Network
 * diagnostics raise the library's network logger to TRACE or reset it, and an atomic flag records
 * the choice.
 */
#include "toolkit/log/library_diagnostics.h"

#include <atomic>
#include <mutex>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/oflog/oflog.h"
#include "dcmtk/oflog/spi/logevent.h"
#include "toolkit/log/logger.h"

namespace {

namespace l4 = dcmtk::log4cplus;

const char* const kAppenderName = "corvane-forwarding";

// Thresholds are tested from the highest down, so the first match wins: an ERROR event gives
// LOG_ERROR, while TRACE and DEBUG events both give LOG_DEBUG.
int ToLoggerLevel(l4::LogLevel level)
{
    if (level >= l4::FATAL_LOG_LEVEL)
        return LOG_FATAL;
    if (level >= l4::ERROR_LOG_LEVEL)
        return LOG_ERROR;
    if (level >= l4::WARN_LOG_LEVEL)
        return LOG_WARNING;
    if (level >= l4::INFO_LOG_LEVEL)
        return LOG_INFO;
    return LOG_DEBUG;
}

class ForwardingAppender : public l4::Appender {
public:
    ForwardingAppender() { setName(kAppenderName); }
    // A log4cplus appender calls destructorImpl from its own destructor so that close runs while
    // this type's override still exists.
    ~ForwardingAppender() override { destructorImpl(); }
    void close() override { closed = true; }

protected:
    void append(const l4::spi::InternalLoggingEvent& event) override
    {
        const int level = ToLoggerLevel(event.getLogLevel());
        if (GetLogLevel() < level)
            return;
        Logger::Instance()->WriteText(level, event.getMessage().c_str());
    }
};

// Atomic so that GetNetworkDiagnostics can read it from any thread without a lock.
std::atomic<bool> networkDiagnostics{false};

}  // namespace

void InstallLibraryDiagnostics()
{
    // Running the setup twice would add a second appender and write every line twice; call_once
    // lets SetNetworkDiagnostics call this on every switch.
    static std::once_flag once;
    std::call_once(once, [] {
        l4::Logger root = l4::Logger::getRoot();
        // The library's stock console appender would bypass the Logger.
        root.removeAllAppenders();
        root.addAppender(l4::SharedAppenderPtr(new ForwardingAppender));
        root.setLogLevel(l4::WARN_LOG_LEVEL);
    });
}

void SetNetworkDiagnostics(bool on)
{
    InstallLibraryDiagnostics();
    networkDiagnostics = on;
    SetLibraryNetworkDebug(on);
}

void SetLibraryNetworkDebug(bool on)
{
    // The library writes its command and PDU dumps at TRACE: they are what "DUL/DIMSE debug" is for.
    l4::Logger::getInstance("dcmtk.dcmnet").setLogLevel(on ? l4::TRACE_LOG_LEVEL : l4::NOT_SET_LOG_LEVEL);
}

bool GetNetworkDiagnostics()
{
    return networkDiagnostics;
}
