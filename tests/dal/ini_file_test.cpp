/*
 * Covers finding a settings file beside the program and reading it. SiblingFile swaps only the
 * last extension of the file name, or appends one when there is none. IniFile looks up sections
 * and keys ignoring case and surrounding spaces, and the first matching entry wins. The caller's
 * default is used when a key, a section or the whole file is absent.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/ini_file.h"
#include "platform/sibling_file.h"
#include "support/test_support.h"

namespace {

TEST(SiblingFile, ReplacesTheProgramsExtensionOrAppendsOne)
{
    const std::pair<std::string, std::string> cases[] = {
        {"/srv/corvane", "/srv/corvane.ini"},
        {"/srv/Corvane.exe", "/srv/Corvane.ini"},
        {"/srv/host.bin.exe", "/srv/host.bin.ini"},
        {"/srv.d/corvane", "/srv.d/corvane.ini"},
        {"/srv/.hidden", "/srv/.hidden.ini"},
        {"corvane", "corvane.ini"},
    };
    // host.bin.exe loses only its .exe, while the dots in srv.d and .hidden are not treated as
    // extensions.
    for (const auto& c : cases)
        EXPECT_EQ(c.second, platform::SiblingFile(c.first, "ini")) << c.first;
    EXPECT_EQ("/srv/corvane.db", platform::SiblingFile("/srv/corvane", "db"));
}

TEST(IniFile, NamesMatchWithoutCaseAndTheFirstMatchWins)
{
    testsupport::TempDir dir;
    // A value over 300 characters containing braces, semicolons and '=' signs must come back
    // whole. This shows the reader neither cuts long lines nor splits the value at later '='
    // signs.
    const std::string longValue = "Driver={MariaDB};Server=db;" + std::string(300, 'x') + ";SSLVERIFY=1";
    // CRLF endings, comment lines, a spaced section header and a spaced, upper-case duplicate key
    // exercise the trimming and the first-match rule.
    std::ofstream(dir.File("a.ini")) << "; comment\r\n"
                                        "# another\r\n"
                                        "[other]\r\n"
                                        "conf_id=9\r\n"
                                        "[ db ]\r\n"
                                        " CONF_ID = 3 \r\n"
                                        "conf_id=4\r\n"
                                        "ConnectionString=" << longValue << "\r\n"
                                        "quoted=\"a b\"\r\n"
                                        "negative=-2\r\n"
                                        "letters=abc\r\n"
                                        "empty=\r\n";
    const platform::IniFile ini(dir.File("a.ini"));
    // Both sections hold conf_id. In [ db ], the trimmed ' CONF_ID = 3 ' comes first and wins over
    // conf_id=4.
    EXPECT_EQ(3, ini.GetInt("DB", "conf_id", 0));
    EXPECT_EQ(9, ini.GetInt("Other", "Conf_Id", 0));
    EXPECT_EQ(longValue, ini.GetString("db", "connectionstring", ""));
    // Surrounding double quotes are stripped from the value.
    EXPECT_EQ("a b", ini.GetString("DB", "quoted", ""));
    EXPECT_EQ(-2, ini.GetInt("DB", "negative", 5));
    // Non-numeric text reads as 0, not as the default 5. An empty value likewise gives empty text,
    // not the fallback; only an absent key gives the default.
    EXPECT_EQ(0, ini.GetInt("DB", "letters", 5));
    EXPECT_EQ("", ini.GetString("DB", "empty", "fallback"));
    EXPECT_EQ("fallback", ini.GetString("DB", "absent", "fallback"));
    EXPECT_EQ(7, ini.GetInt("NoSection", "conf_id", 7));

    // A file that doesn't exist reads as having no keys, so each lookup falls back to its default.
    const platform::IniFile missing(dir.File("missing.ini"));
    EXPECT_EQ(0, missing.GetInt("DB", "conf_id", 0));
    EXPECT_EQ("", missing.GetString("DB", "ConnectionString", ""));
}

}  // namespace
