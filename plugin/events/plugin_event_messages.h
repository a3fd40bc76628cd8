#pragma once

#include <cstdint>

// The message of a plug-in event id, with %1 to %3 for the insertion strings; null for an unknown id.
const char* PluginEventText(uint32_t id);
