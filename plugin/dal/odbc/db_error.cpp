#include "plugin/dal/odbc/db_error.h"

#include <mutex>

#include "plugin/events/event_logger.h"
#include "plugin/events/plugin_event_id.h"

namespace {

std::mutex reporterMutex;
std::function<void(const std::string&)>& Reporter()
{
    static std::function<void(const std::string&)> reporter;
    return reporter;
}

void Report(const std::string& message)
{
    std::function<void(const std::string&)> reporter;
    {
        std::lock_guard<std::mutex> lock(reporterMutex);
        reporter = Reporter();
    }
    if (reporter)
        reporter(message);
    else
        EventLogger::LogEvent(0, 0, PluginMsgDatabaseCommandError, message.c_str());
}

}  // namespace

void SetDbErrorReporter(std::function<void(const std::string&)> reporter)
{
    std::lock_guard<std::mutex> lock(reporterMutex);
    Reporter() = std::move(reporter);
}

DbError::DbError(odbc::HRESULT code, const std::string& text, const std::string& diagnostics) : code_(code)
{
    std::string systemText = diagnostics.empty() ? odbc::FormatHResult(code) : diagnostics;
    message_ = text.empty() ? systemText : text + " " + systemText;
    Report(message_);
}
