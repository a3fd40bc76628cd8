#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// One entry of a deliverable's compiled-in message table.
struct EventMessage {
    uint32_t id;
    const char* text;
};

// The text of `id` in the table; null for an id the table does not hold.
const char* FindEventMessage(const EventMessage* table, size_t count, uint32_t id);

template <size_t N>
const char* FindEventMessage(const EventMessage (&table)[N], uint32_t id)
{
    return FindEventMessage(table, N, id);
}

// The message with %1 to %3 filled from the insertion strings (null: none, and the "%n" stays); a
// string the message has no place for is appended after a blank. Control characters in the strings
// become blanks, so one event stays one log record. Strings are never expanded again.
std::string FillEventText(const char* message, const char* s1, const char* s2, const char* s3);

// One event as the system log receives it: "event <id>: <text>".
std::string EventRecord(uint32_t id, const std::string& text);

}  // namespace platform
