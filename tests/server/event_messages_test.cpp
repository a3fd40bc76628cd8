/*
 * Checks FormatEventMessage against a table of message ids and up to three insertion strings. Each
 * string fills its place once, and a missing string leaves its place marker in the text. Markers
 * inside an inserted string are not expanded again, and a newline inside one comes out as a blank.
 * An id with no known template gives the strings joined by blanks.
 */
#include <gtest/gtest.h>

#include "server/host/event_messages.h"

TEST(EventMessages, InsertionStringsFillTheirPlacesOnce)
{
    struct Case {
        uint32_t id;
        const char* s1;
        const char* s2;
        const char* s3;
        std::string text;
    } cases[] = {
        {111, "/s/a.tmp", "/s/rejects/a.tmp", "13", "Failed to move file from /s/a.tmp to /s/rejects/a.tmp, system error 13."},
        {128, "TCP/IP error", "Check the port", nullptr,
         "The DICOM library has reported a network related error with the following description: TCP/IP error. "
         "Suggested reason: Check the port"},
        {117, nullptr, nullptr, nullptr, "An unknwon error has occured."},
        {117, "bad_alloc", nullptr, nullptr, "An unknwon error has occured. bad_alloc"},
        {107, nullptr, nullptr, nullptr, "Debug: %1"},                              // no string: the place stays
        {124, "%2 and %1", "x", nullptr, "Processing of file: %2 and %1 failed. x"},  // not expanded again
        {120, "1\nforged line", nullptr, nullptr, "Got service code 1 forged line."},
        {999, "a", "b", nullptr, "a b"},
    };
    // The id is streamed on failure so the failing row of the table can be told apart.
    for (const Case& c : cases)
        EXPECT_EQ(FormatEventMessage(c.id, c.s1, c.s2, c.s3), c.text) << c.id;
}
