#pragma once

#include <cstdint>

// Ids of the plug-in's event messages; administrators find events by these numbers.
enum PluginEventId : uint32_t {
    PluginMsgMoveFileFailed = 100,
    PluginMsgDeleteFileFailed = 101,
    PluginMsgInitializationException = 102,
    PluginMsgCommitThreadException = 103,
    PluginMsgDatabaseCommandError = 104
};
