/*
 * Checks the connection-string helpers against fixed strings. MaskPassword must hide every PWD or
 * Password value, whatever its letter case, spacing or braces, while leaving similar keys such as
 * PWDX alone. ConnectionAttribute must read a key without regard to case, and
 * WithConnectionAttribute must replace or append one.
 */
#include <gtest/gtest.h>

#include "plugin/dal/odbc/connection_string.h"

TEST(ConnectionString, PasswordsAreMaskedWhateverTheirCaseOrBraces)
{
    struct Case {
        const char* given;
        const char* shown;
    } cases[] = {
        {"DRIVER={x};UID=sa;PWD=secret;DATABASE=d", "DRIVER={x};UID=sa;PWD=*****;DATABASE=d"},
        {"Provider=SQLOLEDB;Password=secret", "Provider=SQLOLEDB;Password=*****"},
        {"pwd=secret", "pwd=*****"},
        {"UID=a; password = secret ;X=1", "UID=a; password =*****;X=1"},
        {"PWD={se;cr}}et};UID=a", "PWD=*****;UID=a"},
        {"PWDX=kept;UID=a", "PWDX=kept;UID=a"},
        {"PWD=a;Password=b", "PWD=*****;Password=*****"},
        {"UID=a", "UID=a"},
    };
    // Each failure also prints its input string, so the failing table row can be told apart from
    // rows with a similar expected result.
    for (const Case& c : cases)
        EXPECT_EQ(c.shown, MaskPassword(c.given)) << c.given;
}

TEST(ConnectionString, AttributesAreReadAndSetByKeyWithoutCase)
{
    EXPECT_EQ("3", ConnectionAttribute("a=1;Option=3;b=2", "OPTION"));
    EXPECT_EQ("", ConnectionAttribute("a=1", "OPTION"));
    EXPECT_EQ("{x;y}", ConnectionAttribute("P={x;y};OPTION=1", "p"));
    // A key that is already present keeps its stored spelling, 'option'. A key that is absent is
    // appended in the caller's spelling, after exactly one ';', even when the string already ends
    // in one.
    EXPECT_EQ("a=1;option=7;b=2", WithConnectionAttribute("a=1;option=3;b=2", "OPTION", "7"));
    EXPECT_EQ("a=1;OPTION=2", WithConnectionAttribute("a=1", "OPTION", "2"));
    EXPECT_EQ("a=1;OPTION=2", WithConnectionAttribute("a=1;", "OPTION", "2"));
}
