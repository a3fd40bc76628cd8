#include "plugin/dal/odbc/db_error_event.h"

#include "platform/system_log.h"

// Stands in until the plug-in's event reporting is in place: the same source and message text.
void ReportDatabaseCommandError(const std::string& message)
{
    static platform::SystemLog log("QW-DICOM-DB-PLUGIN", platform::SystemLogSocketPath());
    log.Send(platform::SyslogSeverity::Error, "Database command error. Error description: [" + message + "]\n\n");
}
