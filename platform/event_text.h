#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The message with %1 to %3 filled from the insertion strings (null: none, and the "%n" stays); a
// string the message has no place for is appended after a blank. Control characters in the strings
// become blanks, so one event stays one log record. Strings are never expanded again.
std::string FillEventText(const char* message, const char* s1, const char* s2, const char* s3);

// One event as the system log receives it: "event <id>: <text>".
std::string EventRecord(uint32_t id, const std::string& text);

}  // namespace platform
