#pragma once

#include "server/plugin_api/corvane_configuration.h"

// The process's one configuration: the demonstration configuration until a plug-in replaces it,
// before any other thread exists.
extern ICorvaneConfiguration* activeConfiguration;

// The configuration's storage folder.
const char* CurrentStoragePath();

// A plug-in logs into the same stream by itself: the lines this thread keeps go out before it is called.
void BeforeConfigurationLogs();
