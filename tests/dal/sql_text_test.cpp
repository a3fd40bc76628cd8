/*
 * Pins down the text-level helpers beneath the data access layer. It checks SqlQuote's quoting,
 * the display text and bound values of the configuration statements, and the strict and lenient
 * integer readers. It also checks the message SQLiteError builds from a result code and extra
 * text, and the case-folding order of ColumnNameSet.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <climits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "plugin/dal/dal.h"
#include "plugin/dal/integer_text.h"
#include "plugin/dal/sqlite/sqlite_error.h"
#include "plugin/settings/configuration_values.h"

namespace {

TEST(SqlQuote, DoublesEveryQuoteAndWritesEmptyAsNull)
{
    // Each single quote is doubled and the whole is wrapped in quotes, while a backslash is left
    // as it is, so the last case stays one literal. Empty input becomes the text (null) rather
    // than two quotes.
    const std::pair<std::string, std::string> cases[] = {
        {"O'Brien", "'O''Brien'"}, {"'x", "'''x'"},   {"", "(null)"},       {"'", "''''"},
        {"x'", "'x'''"},           {"''", "''''''"}, {"plain", "'plain'"}, {"\\' OR 1=1 #", "'\\'' OR 1=1 #'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, SqlQuote(c.first)) << c.first;
}

TEST(ConfigurationStatements, DisplayTextsRestrictTheSetOnlyAboveZero)
{
    // A set of 0 or below leaves the conf_id condition out, so rows of every set match; a positive
    // set adds it.
    EXPECT_EQ("select confvalue from configuration_VIEW where confkey = 'port'",
              ConfigurationStatement("port", 0).Display());
    EXPECT_EQ("select confvalue from configuration_VIEW where confkey = 'port'",
              ConfigurationStatement("port", -3).Display());
    EXPECT_EQ("select confvalue from configuration_VIEW where confkey = 'port' AND conf_id = 2",
              ConfigurationStatement("port", 2).Display());
    // The long statement has its own spelling and spacing, so for the same key its display text
    // differs from the short statement's.
    EXPECT_EQ("SELECT confvalue from Configuration_view where confkey='scm_on_same_assoc'",
              LongConfigurationStatement("scm_on_same_assoc", 0).Display());
    EXPECT_EQ("SELECT confvalue from Configuration_view where confkey='scm_on_same_assoc' and conf_id=2",
              LongConfigurationStatement("scm_on_same_assoc", 2).Display());
    EXPECT_EQ("SELECT S.local_path FROM STORAGE_ROOTS S  INNER JOIN Configuration_view C "
              " on S.root_dir_id = C.confvalue  where C.confkey='storage_root_id'",
              StorageRootStatement(0).Display());
    EXPECT_EQ("SELECT S.local_path FROM STORAGE_ROOTS S  INNER JOIN Configuration_view C "
              " on S.root_dir_id = C.confvalue  where C.confkey='storage_root_id' AND C.conf_id = 2",
              StorageRootStatement(2).Display());
    // The key and the set travel as values, not as text.
    const SqlStatement bound = ConfigurationStatement("port", 2);
    EXPECT_EQ(std::string::npos, bound.Text().find("port"));
    EXPECT_EQ(2u, bound.Values().size());
}

TEST(IntegerText, StrictAndLenientReadLeadingDigitsAndDifferOnlyOnFailure)
{
    struct Case {
        const char* text;
        int strict;        // when it reads
        const char* fails; // "invalid" or "range" when the strict read throws
        int lenient;
    };
    // Both readers skip leading whitespace, accept a sign and stop at the first non-digit. On
    // failure StrictInt throws. LenientInt gives 0 when there are no digits and clamps overflow,
    // so 2147483648 becomes 2147483647 and -2147483649 becomes -2147483648.
    const Case cases[] = {
        {"42", 42, nullptr, 42},
        {" 42abc", 42, nullptr, 42},
        {"\t-17x", -17, nullptr, -17},
        {"+8", 8, nullptr, 8},
        {"2147483647", INT_MAX, nullptr, INT_MAX},
        {"-2147483648", INT_MIN, nullptr, INT_MIN},
        {"2147483648", 0, "range", INT_MAX},
        {"-2147483649", 0, "range", INT_MIN},
        {"99999999999999999999", 0, "range", INT_MAX},
        {"", 0, "invalid", 0},
        {"abc", 0, "invalid", 0},
        {"-", 0, "invalid", 0},
        {" x1", 0, "invalid", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.lenient, LenientInt(c.text)) << c.text;
        // A null fails entry means the strict read must succeed and agree with the listed value.
        if (!c.fails) {
            EXPECT_EQ(c.strict, StrictInt(c.text)) << c.text;
        } else if (std::string(c.fails) == "invalid") {
            try {
                StrictInt(c.text);
                ADD_FAILURE() << c.text;
            } catch (const std::invalid_argument& e) {
                // Bad text and overflow throw different standard exception types, so a caller can
                // tell them apart.
                EXPECT_STREQ("invalid stoi argument", e.what());
            }
        } else {
            try {
                StrictInt(c.text);
                ADD_FAILURE() << c.text;
            } catch (const std::out_of_range& e) {
                EXPECT_STREQ("stoi argument out of range", e.what());
            }
        }
    }
}

TEST(SQLiteErrorMessage, CodeTextTextOrBoth)
{
    // Code 0 gives the extra text alone, and a non-zero code with no text gives SQLite's
    // description of the code. When both are present, the message is the description, then '. ',
    // then the text.
    EXPECT_STREQ("values in database are empty", SQLiteError(0, "values in database are empty").what());
    EXPECT_STREQ("", SQLiteError(0, "").what());
    EXPECT_STREQ(sqlite3_errstr(1), SQLiteError(1, "").what());
    EXPECT_EQ(std::string(sqlite3_errstr(5)) + ". busy elsewhere", SQLiteError(5, "busy elsewhere").what());
    // Each of these codes must read exactly as sqlite3_errstr reports it.
    for (int code : {516, 261, 2, 30, 26, 14})
        EXPECT_STREQ(sqlite3_errstr(code), SQLiteError(code, "").what()) << code;
    // Extended codes read as their primary code's text.
    EXPECT_STREQ(SQLiteError(5, "").what(), SQLiteError(261, "").what());
    // The message is read through a std::exception pointer, so what() is the one the base
    // interface reports.
    const std::unique_ptr<std::exception> base(new SQLiteError(14, ""));
    EXPECT_STREQ(sqlite3_errstr(14), base->what());
}

TEST(ColumnNameSet, OrdersLettersAsLowerCaseAndOtherCharactersByCode)
{
    // Letters compare folded to lower case, so 'aB' and 'Ab' are one name and the first inserted,
    // 'aB', is kept. '_' (95) sorts before every lower-case letter (97 upward), so '_z' comes
    // first and 'A_' falls between 'a' and 'aB'.
    ColumnNameSet names{"b", "A_", "aB", "a", "Ab", "_z"};
    EXPECT_EQ((std::vector<std::string>{"_z", "a", "A_", "aB", "b"}), std::vector<std::string>(names.begin(), names.end()));
    // Lookup folds case too, but 'ab_' is a different name from 'aB'.
    EXPECT_EQ(1u, names.count("AB"));
    EXPECT_EQ(0u, names.count("ab_"));
}

}  // namespace
