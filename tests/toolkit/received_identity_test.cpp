/*
 * Builds small explicit little endian data sets by hand and feeds them to ReceivedDataset. It then
 * checks that a ReceivedIdentity registered under a file path lets ReceivedIdentity::Find report
 * the study, series and instance UIDs. Find does so only when each top-level UID is present, well
 * formed and not repeated. The registration lasts as long as the identity object: Find fails for
 * another path and once the object has left its scope.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/providers/received_dataset.h"
#include "toolkit/providers/received_identity.h"

namespace {

typedef std::vector<unsigned char> Bytes;

const char* const kExplicit = "1.2.840.10008.1.2.1";

// One explicit little endian UI element.
void Uid(Bytes& out, unsigned group, unsigned element, const std::string& text)
{
    std::string value = text;
    // UI values are padded to even length with a NUL, so "1.2.3" (5 characters) takes 6 bytes; the
    // length goes into the low byte only, which holds for the short UIDs written here.
    if (value.size() % 2)
        value += '\0';
    const unsigned char header[] = {static_cast<unsigned char>(group), static_cast<unsigned char>(group >> 8),
                                    static_cast<unsigned char>(element), static_cast<unsigned char>(element >> 8),
                                    'U', 'I', static_cast<unsigned char>(value.size()), 0};
    out.insert(out.end(), header, header + sizeof header);
    out.insert(out.end(), value.begin(), value.end());
}

// A series UID inside a sequence item names nothing at the top.
void NestedSeries(Bytes& out)
{
    Bytes item;
    Uid(item, 0x0020, 0x000E, "9.9.9");
    // An SQ header with its reserved bytes and a 4-byte length covering the item header plus item,
    // then an item header with the item's own length; the nested series UID "9.9.9" pads to 6
    // bytes, so the item is 8 + 6 = 14 bytes and the sequence 22.
    const unsigned char sequence[] = {0x08, 0x00, 0x10, 0x11, 'S', 'Q', 0, 0,
                                      static_cast<unsigned char>(item.size() + 8), 0, 0, 0,
                                      0xFE, 0xFF, 0x00, 0xE0, static_cast<unsigned char>(item.size()), 0, 0, 0};
    out.insert(out.end(), sequence, sequence + sizeof sequence);
    out.insert(out.end(), item.begin(), item.end());
}

}  // namespace

// The application learns what it would have read from the file, and nothing when that is in doubt.
TEST(ReceivedIdentity, NamesTheObjectOnlyWhenItsUidsArePlainAndStoodOnce)
{
    struct Case {
        const char* name;
        const char* study;
        const char* series;
        bool repeatSeries;
        bool known;
    } cases[] = {
        {"plain", "1.2.3", "1.2.3.4", false, true},
        {"no study", nullptr, "1.2.3.4", false, false},
        {"malformed series", "1.2.3", "1.2.3.x", false, false},
        {"series twice", "1.2.3", "1.2.3.4", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes;
        Uid(bytes, 0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7");
        Uid(bytes, 0x0008, 0x0018, "1.2.3.4.5");
        // The nested series UID comes before the top-level study and series, so the plain case
        // passes only if UIDs inside sequence items are ignored.
        NestedSeries(bytes);
        if (c.study)
            Uid(bytes, 0x0020, 0x000D, c.study);
        Uid(bytes, 0x0020, 0x000E, c.series);
        if (c.repeatSeries)
            Uid(bytes, 0x0020, 0x000E, "1.2.3.5");
        ReceivedDataset received(kExplicit);
        received.Feed(bytes.data(), bytes.size());
        // Whole must hold, with Problem's text shown otherwise, so a failure here points at the
        // hand-built bytes rather than at the identity.
        ASSERT_TRUE(received.Whole()) << received.Problem();

        std::string study, series, instance;
        {
            const ReceivedIdentity identity("/in/QWD1.TMP", received);
            ASSERT_EQ(ReceivedIdentity::Find("/in/QWD1.TMP", study, series, instance), c.known);
            if (c.known) {
                EXPECT_EQ(study, c.study);
                EXPECT_EQ(series, c.series);
                EXPECT_EQ(instance, "1.2.3.4.5");
            }
            EXPECT_FALSE(ReceivedIdentity::Find("/in/QWD2.TMP", study, series, instance)) << "another file";
        }
        // The identity has gone out of scope here, so its registration for the path must be gone
        // too.
        EXPECT_FALSE(ReceivedIdentity::Find("/in/QWD1.TMP", study, series, instance)) << "after the hand-over";
    }
}
