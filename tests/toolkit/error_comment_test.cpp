/*
 * Checks that ErrorComment puts the reason into an Error Comment element of at most 64 bytes. A
 * cut never splits a UTF-8 character, and any byte that starts no valid UTF-8 sequence counts as
 * one character.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "toolkit/providers/error_comment.h"

namespace {

std::string Comment(const std::string& why)
{
    std::unique_ptr<DcmDataset> detail(ErrorComment(why));
    OFString text;
    if (!detail || detail->findAndGetOFStringArray(DCM_ErrorComment, text).bad())
        return "<none>";
    // The string is built with the explicit length, so every byte of the value survives, not just
    // the bytes before a null.
    return std::string(text.c_str(), text.length());
}

}  // namespace

// With 62 'a' plus "a" and a two-byte character, the character would fill bytes 64 and 65, so it
// is dropped and 63 bytes remain. With 62 'a' and a three-byte character, that character would
// need bytes 63 to 65, so only the 62 'a' are kept.
TEST(ErrorComment, CutToSixtyFourBytesOnAWholeCharacter)
{
    const std::string a62(62, 'a');
    const std::string a61(61, 'a');
    struct Case {
        const char* name;
        std::string why;
        std::string sent;
    } cases[] = {
        {"short ASCII", "no such table", "no such table"},
        {"ASCII at the limit", std::string(64, 'x'), std::string(64, 'x')},
        {"long ASCII", std::string(64, 'x') + "yz", std::string(64, 'x')},
        {"2-byte character ending at byte 64", a62 + "\xC3\xA9" + "b", a62 + "\xC3\xA9"},
        {"2-byte character straddling byte 64", a62 + "a\xC3\xA9", a62 + "a"},
        {"3-byte character straddling byte 64, one byte in", a62 + "a\xE2\x82\xAC", a62 + "a"},
        {"3-byte character straddling byte 64, two bytes in", a62 + "\xE2\x82\xAC", a62},
        {"3-byte character ending at byte 64", a61 + "\xE2\x82\xAC" + "b", a61 + "\xE2\x82\xAC"},
        {"4-byte character straddling byte 64, three bytes in", a61 + "\xF0\x9F\x98\x80", a61},
        {"4-byte character straddling byte 64, one byte in", a62 + "a\xF0\x9F\x98\x80", a62 + "a"},
        {"4-byte character ending at byte 64", std::string(60, 'a') + "\xF0\x9F\x98\x80" + "b",
         std::string(60, 'a') + "\xF0\x9F\x98\x80"},
        {"short non-ASCII kept whole", "Tabelle f\xC3\xBCr Serien fehlt", "Tabelle f\xC3\xBCr Serien fehlt"},
        // Bytes that are no UTF-8 (a database's Latin-1 reason) are each a character of their own.
        {"Latin-1 bytes cut at 64", a62 + "\xE9\xE9\xE9", a62 + "\xE9\xE9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is traced by name, so a failing comparison names the cut it was testing.
        EXPECT_EQ(Comment(c.why), c.sent);
    }
}
