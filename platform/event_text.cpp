/*
 * Looks up message texts by id in a table and fills the %1 to %3 places with insertion strings cut
 * to one line. For example, "disk %1 full" with s1 "sda\n" and s2 "x" gives "disk sda  full x":
 * the newline becomes a blank, and the unplaced s2 is appended.
 */
#include "platform/event_text.h"

namespace platform {

namespace {

std::string OneLine(const char* text)
{
    std::string line(text);
    for (char& c : line) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            c = ' ';
    }
    return line;
}

}  // namespace

// A linear scan, so the first entry with the id wins.
const char* FindEventMessage(const EventMessage* table, size_t count, uint32_t id)
{
    for (size_t i = 0; i < count; ++i) {
        if (table[i].id == id)
            return table[i].text;
    }
    return nullptr;
}

std::string FillEventText(const char* message, const char* s1, const char* s2, const char* s3)
{
    const char* const strings[] = {s1, s2, s3};
    std::string out;
    bool used[3] = {false, false, false};
    for (const char* p = message; *p; ++p) {
        // A %n whose string is null, or a % at the end of the message, is copied literally; p[1]
        // is then checked only against the terminator.
        if (p[0] == '%' && p[1] >= '1' && p[1] <= '3' && strings[p[1] - '1']) {
            used[p[1] - '1'] = true;
            out += OneLine(strings[p[1] - '1']);
            ++p;
        } else {
            out += *p;
        }
    }
    // A message without a place for a string still carries it.
    for (int i = 0; i < 3 && strings[i]; ++i) {
        if (!used[i])
            out += std::string(" ") + OneLine(strings[i]);
    }
    return out;
}

std::string EventRecord(uint32_t id, const std::string& text)
{
    return "event " + std::to_string(id) + ": " + text;
}

}  // namespace platform
