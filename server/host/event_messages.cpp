/*
 * Holds the message text of each event id and builds the finished text an event carries.
 * EventMessageText looks the id up in the table, and FormatEventMessage fills the insertion
 * strings into that text through platform::FillEventText.
 */
#include "server/host/event_messages.h"

#include "platform/event_text.h"

namespace {

// Texts as administrators know them, spelling included.
const platform::EventMessage kMessages[] = {
    {100, "The %1 service was installed."},
    {101, "The %1 service was removed."},
    {102, "The %1 service could not be removed."},
    {103, "The control handler could not be installed."},
    {104, "The initialization process failed."},
    {105, "The service was started."},
    {106, "The service received an unsupported request."},
    {107, "Debug: %1"},
    {108, "The service was stopped."},
    {109, "No DICOM services was configured. Only PET and CT images will be stored."},
    {110, "Storage path is not configured. Files will be stored in the application root directory."},
    {111, "Failed to move file from %1 to %2, system error %3."},
    {112, "Creating temporary file %1 for storing DICOM object."},
    {113, "Creating %1."},
    {114, "File %1 deleted (because it is being stored again)."},
    {115, "Started listening on port %1."},
    {116, "The DICOM library has reported an error with the following error stack text: %1."},
    {117, "An unknwon error has occured."},
    {118, "Local DB file %1 was not found."},
    {119, "Invalid service code %1."},
    {120, "Got service code %1."},
    {121, "Failed to create temporary file: Configured Storage Path: %1, Error code: %2."},
    {122, "Failed to connect to the DB."},
    {123, "DB error has occured: %1."},
    {124, "Processing of file: %1 failed."},
    {125, "Error processing file: %1, Instance UIDs are missing."},
    {126, "Error processing file: %1, file couldnt be moved to its place."},
    {127, "Error processing file: %1, Dicom file is corrupt and couldnt be loaded."},
    {128, "The DICOM library has reported a network related error with the following description: %1. "
          "Suggested reason: %2"},
    {129, "Server plugin found and loaded"},
    {130, "Error when processing MPPS CREATE Request: %1"},
    {131, "Error when processing MPPS CREATE Request: %1"},
};

}  // namespace

const char* EventMessageText(uint32_t id)
{
    return platform::FindEventMessage(kMessages, id);
}

std::string FormatEventMessage(uint32_t id, const char* s1, const char* s2, const char* s3)
{
    const char* text = EventMessageText(id);
    if (text)
        return platform::FillEventText(text, s1, s2, s3);
    // An unknown id: the strings joined by blanks.
    const std::string joined = platform::FillEventText("", s1, s2, s3);
    // An empty template leaves every string appended after a blank. For example, s1 "a" and s2 "b"
    // give " a b", and substr(1) drops the leading blank to give "a b". With all three null the
    // result is empty, and substr(1) on an empty string would throw std::out_of_range, hence the
    // check.
    return joined.empty() ? joined : joined.substr(1);
}
