#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>

#include "toolkit/values/character_set_text.h"
#include "toolkit/values/specific_character_set.h"

namespace {

const char kNames[] = "\\^=";

// Person names of the standard's examples and texts in each set with code extensions, and texts that
// must be refused rather than stored or matched as garbage.
TEST(CharacterSetText, CodeExtensionsReadToUtf8OrAreRefusedWithTheReason)
{
    const struct {
        const char* characterSet;
        std::string text;
        const char* delimiters;
        std::string utf8;   // expected when `error` is empty
        std::string error;  // part of the reason when refused
    } cases[] = {
        // "やまだ" holds 0x5E, which is "^" outside a two-byte set.
        {"\\ISO 2022 IR 87",
         "Yamada^Tarou=\x1B$B;3ED\x1B(B^\x1B$BB@O:\x1B(B=\x1B$B$d$^$@\x1B(B^\x1B$B$?$m$&\x1B(B", kNames,
         "Yamada^Tarou=\xE5\xB1\xB1\xE7\x94\xB0^\xE5\xA4\xAA\xE9\x83\x8E="
         "\xE3\x82\x84\xE3\x81\xBE\xE3\x81\xA0^\xE3\x81\x9F\xE3\x82\x8D\xE3\x81\x86",
         ""},
        // Katakana and romaji of JIS X 0201 first; a delimiter brings them back after kanji.
        {"ISO 2022 IR 13\\ISO 2022 IR 87", "\xD4\xCF\xC0\xDE^\xC0\xDB\xB3=\x1B$B;3ED\x1B(J^\x1B$BB@O:", kNames,
         "\xEF\xBE\x94\xEF\xBE\x8F\xEF\xBE\x80\xEF\xBE\x9E^\xEF\xBE\x80\xEF\xBE\x9B\xEF\xBD\xB3="
         "\xE5\xB1\xB1\xE7\x94\xB0^\xE5\xA4\xAA\xE9\x83\x8E",
         ""},
        {"\\ISO 2022 IR 159", "\x1B$(D\x30\x21\x1B(B", kNames, "\xE4\xB8\x82", ""},
        {"\\ISO 2022 IR 149", "Hong^Gildong=\x1B$)C\xFB\xF3^\x1B$)C\xD1\xCE\xD4\xD7=\x1B$)C\xC8\xAB^\x1B$)C\xB1\xE6\xB5\xBF",
         kNames,
         "Hong^Gildong=\xE6\xB4\xAA^\xE5\x90\x89\xE6\xB4\x9E=\xED\x99\x8D^\xEA\xB8\xB8\xEB\x8F\x99", ""},
        {"\\ISO 2022 IR 58", "Zhang^XiaoDong=\x1B$)A\xD5\xC5^\x1B$)A\xD0\xA1\xB6\xAB=", kNames,
         "Zhang^XiaoDong=\xE5\xBC\xA0^\xE5\xB0\x8F\xE4\xB8\x9C=", ""},
        {"ISO 2022 IR 100", "M\xFCller", kNames, "M\xC3\xBCller", ""},
        {"ISO 2022 IR 100\\ISO 2022 IR 126", "M\xFC\\\x1B-F\xC1\xE8\\\xFC", "\\", "M\xC3\xBC\\\xCE\x91\xCE\xB8\\\xC3\xBC",
         ""},
        // Escape sequences say what they switch to even where no character set was declared.
        {"", "\x1B$B;3ED\x1B(B", kNames, "\xE5\xB1\xB1\xE7\x94\xB0", ""},
        {"ISO_IR 100", "M\xFC\x1B$B;3", kNames, "M\xC3\xBC\xE5\xB1\xB1", ""},

        {"\\ISO 2022 IR 87", "A\x1B$Z;3", kNames, "", "unknown escape sequence ESC $ Z at byte 1"},
        {"\\ISO 2022 IR 87", "Yamada\x1B", kNames, "", "unknown escape sequence ESC at byte 6"},
        {"\\ISO 2022 IR 87", "\x1B$B;3E\x1B(B", kNames, "", "byte 0x1B at 6 cuts a character of ISO 2022 IR 87"},
        {"\\ISO 2022 IR 87", "M\xFCller", kNames, "", "byte 0xFC at 1 with no character set in G1"},
        {"\\ISO 2022 IR 87", "\x1B$B\x2F\x7E", kNames, "", "text in ISO 2022 IR 87 holds a character that set"},
        {"ISO 2022 IR 100", "\x85", kNames, "", "byte 0x85 at 0 is no character"},
        {"ISO 2022 IR 13", "\xE0", kNames, "", "byte 0xE0 is no character of ISO 2022 IR 13"},
        {"ISO_IR 192", "\x1B$B;3ED", kNames, "", "escape sequences can't follow 'ISO_IR 192'"},
        {"ISO 2022 IR 999", "\xFC", kNames, "", "escape sequences can't follow 'ISO 2022 IR 999'"},
    };
    for (const auto& c : cases) {
        CharacterSetText text(c.characterSet);
        std::string utf8;
        const bool read = text.ToUtf8(c.text, c.delimiters, utf8);
        SCOPED_TRACE(std::string(c.characterSet) + ": " + c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(read) << text.Error();
            EXPECT_EQ(c.utf8, utf8);
        } else {
            EXPECT_FALSE(read) << utf8;
            EXPECT_NE(std::string::npos, text.Error().find(c.error)) << text.Error();
        }
    }
}

// One converter serves a whole data set: a refused text leaves the next one unharmed.
TEST(CharacterSetText, EachTextStartsInTheFirstCharacterSet)
{
    CharacterSetText text("ISO 2022 IR 13\\ISO 2022 IR 87");
    std::string utf8;
    EXPECT_FALSE(text.ToUtf8("\x1B$B;", kNames, utf8));
    ASSERT_TRUE(text.ToUtf8("\xB1^\xB1", kNames, utf8)) << text.Error();
    EXPECT_EQ("\xEF\xBD\xB1^\xEF\xBD\xB1", utf8);
}

TEST(SpecificCharacterSetOf, ValuesWithoutPaddingJoined)
{
    const struct {
        const char* value;  // null: absent
        const char* read;
    } cases[] = {
        {nullptr, ""},
        {"", ""},
        {"\\", ""},
        {"ISO_IR 100 ", "ISO_IR 100"},
        {"\\ISO 2022 IR 87", "\\ISO 2022 IR 87"},
        {" ISO 2022 IR 13 \\ISO 2022 IR 87 ", "ISO 2022 IR 13\\ISO 2022 IR 87"},
    };
    for (const auto& c : cases) {
        DcmItem item;
        if (c.value)
            item.putAndInsertString(DCM_SpecificCharacterSet, c.value);
        EXPECT_EQ(c.read, SpecificCharacterSetOf(item)) << (c.value ? c.value : "absent");
    }
}

}  // namespace
