/*
 * Builds DbError's full message and its peer-safe reason from a code, a caller's text and the
 * driver's diagnostics. Each new error is reported through a replaceable reporter that defaults to
 * the plug-in event log. The reporter is written and read under one mutex.
 */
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
    // The reporter is copied under the lock and called outside it. A slow reporter then doesn't
    // hold the mutex, and a concurrent SetDbErrorReporter can't destroy the function while it
    // runs.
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

// The driver's message without its "[SQLSTATE] [driver]..." prefixes.
std::string WithoutPrefixes(const std::string& diagnostics)
{
    size_t start = 0;
    // Drops leading blanks and bracketed groups: "[42000] [driver]Syntax error" gives "Syntax
    // error".
    while (start < diagnostics.size()) {
        if (diagnostics[start] == ' ') {
            ++start;
        } else if (diagnostics[start] == '[') {
            const size_t close = diagnostics.find(']', start);
            // An unmatched "[" stops the stripping right there.
            if (close == std::string::npos)
                break;
            start = close + 1;
        } else {
            break;
        }
    }
    // When nothing but prefixes remains, the full diagnostics are kept rather than an empty
    // reason.
    return start < diagnostics.size() ? diagnostics.substr(start) : diagnostics;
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
    reason_ = diagnostics.empty() ? systemText : WithoutPrefixes(diagnostics);
    Report(message_);
}
