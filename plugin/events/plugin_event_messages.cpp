/*
 * Maps each plug-in event id to its message template through a table that
 * platform::FindEventMessage searches; the %1 to %3 markers are filled later from the report's
 * insertion strings.
 */
#include "plugin/events/plugin_event_messages.h"

#include "platform/event_text.h"
#include "plugin/events/plugin_event_id.h"

namespace {

// Kept word for word, slips included ("happend", "storeing", "STorage"): administrators and their
// log filters match these texts.
const platform::EventMessage kMessages[] = {
    {PluginMsgMoveFileFailed,
     "Move File Failed. Original Name: [%1] New Name: [%2] Error Code: [%3]. This happend when a new file was stored."},
    {PluginMsgDeleteFileFailed,
     "Delete File Failed. File Name: [%1] Error Code [%2]. This happend when storeing a new file with same key. "
     "Both files may be on the file system but only the new one is registered in the database."},
    {PluginMsgInitializationException,
     "Exception thrown during database plugin initialization. Error description: [%1]"},
    {PluginMsgCommitThreadException,
     "Exception thrown from STorage Commit Handler Thread. Error description: [%1]"},
    {PluginMsgDatabaseCommandError, "Database command error. Error description: [%1]"},
};

}  // namespace

const char* PluginEventText(uint32_t id)
{
    // An id missing from kMessages yields null, which EventLogger then treats as an empty message.
    return platform::FindEventMessage(kMessages, id);
}
