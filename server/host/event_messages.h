#pragma once

#include <cstdint>
#include <string>

// Severity of a reported event.
enum EventType : uint16_t { EventTypeError = 1, EventTypeWarning = 2, EventTypeInformation = 4 };

// Ids of the program's event messages; administrators find events by these numbers.
enum EventMessageId : uint32_t {
    EventServiceInstalled = 100,
    EventServiceRemoved = 101,
    EventServiceNotRemoved = 102,
    EventControlHandlerNotInstalled = 103,
    EventInitializationFailed = 104,
    EventServiceStarted = 105,
    EventUnsupportedRequest = 106,
    EventDebug = 107,
    EventServiceStopped = 108,
    EventNoDicomServices = 109,
    EventNoStoragePath = 110,
    EventFileMoveFailed = 111,
    EventCreatingTemporaryFile = 112,
    EventCreating = 113,
    EventFileDeleted = 114,
    EventListening = 115,
    EventLibraryError = 116,
    EventUnknownError = 117,
    EventLocalDbNotFound = 118,
    EventInvalidServiceCode = 119,
    EventServiceCode = 120,
    EventTemporaryFileFailed = 121,
    EventDbConnectFailed = 122,
    EventDbError = 123,
    EventFileProcessingFailed = 124,
    EventInstanceUidsMissing = 125,
    EventFileNotMoved = 126,
    EventFileCorrupt = 127,
    EventNetworkError = 128,
    EventPluginLoaded = 129,
    EventMppsCreateFailed = 130,
    EventMppsSetFailed = 131,
    EventRunLoopRecovered = 132
};

// The message of an id, with %1 to %3 for the insertion strings; null for an unknown id.
const char* EventMessageText(uint32_t id);

// The message with the insertion strings filled in (null: none, "%n" stays); a string the message
// has no place for is appended after a blank. Control characters
// in the strings become blanks, so one event stays one log record. An unknown id gives the
// insertion strings joined by blanks.
std::string FormatEventMessage(uint32_t id, const char* s1, const char* s2, const char* s3);
