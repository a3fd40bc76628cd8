/*
 * Turns the errno value into text so that it fills the third insertion string of the move-failure
 * event.
 */
#include "plugin/events/move_failure_event.h"

#include "plugin/events/event_logger.h"
#include "plugin/events/plugin_event_id.h"

void ReportMoveFailure(const std::string& from, const std::string& to, int error)
{
    const std::string code = std::to_string(error);
    EventLogger::LogEvent(0, 0, PluginMsgMoveFileFailed, from.c_str(), to.c_str(), code.c_str());
}
