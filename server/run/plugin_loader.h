#pragma once

#include <string>

#include "server/plugin_api/corvane_configuration.h"

// Binds the plug-in "PELTIXP.so" (beside the program first, then the standard search path) and
// makes its configuration the active one; without it the demonstration configuration stays.
// Null when the plug-in is there but cannot be loaded (reported on standard error, and the same text
// in `failure` when given). Exceptions of the plug-in's export pass through.
ICorvaneConfiguration* LoadPlugin(std::string* failure = nullptr);
