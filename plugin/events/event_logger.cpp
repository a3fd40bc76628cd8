#include "plugin/events/event_logger.h"

#include <cerrno>

#include "platform/event_text.h"
#include "platform/system_log.h"
#include "plugin/events/plugin_event_messages.h"
#include "toolkit/log/logger.h"

namespace {

const char* const kEventSource = "QW-DICOM-DB-PLUGIN";

// Made once, under the initialisation lock of a local static; its socket is opened at the first
// send and opened again after a failed open. Kept to the end of the process: any thread may report.
platform::SystemLog& EventSource()
{
    static platform::SystemLog* source = new platform::SystemLog(kEventSource, platform::SystemLogSocketPath());
    return *source;
}

}  // namespace

void EventLogger::LogEvent(int, int, uint32_t eventId, const char* s1, const char* s2, const char* s3)
{
    const int savedErrno = errno;
    const char* message = PluginEventText(eventId);
    const std::string text = platform::FillEventText(message ? message : "", s1, s2, s3);
    const std::string record = platform::EventRecord(eventId, text);
    // The next report tries the system log again; this one's text goes to the log, so that no reason
    // for a failure is lost with it.
    if (EventSource().Send(platform::SyslogSeverity::Error, record) != 0)
        TK_LOG_ERROR(record);
    errno = savedErrno;
}
