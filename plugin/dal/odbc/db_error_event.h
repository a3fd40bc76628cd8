#pragma once

#include <string>

// Reports a database command error (event 104) to the plug-in's event log.
void ReportDatabaseCommandError(const std::string& message);
