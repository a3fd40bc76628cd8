/*
 * Covers how the plug-in chooses and opens its database. ReadDatabaseChoice reads conf_id,
 * ConnectionString and MaxConnections from the INI file beside the program path. OpenBackEnd then
 * opens a server-database back end when the connection string is non-empty, and otherwise the
 * SQLite file beside the program. The second test walks the process-wide instance behind Database
 * and OpenDatabase from failed opens, which leave it closed so the next call tries again, to a
 * successful open. The configuration helpers then read with that instance's conf_id.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "plugin/dal/open_database.h"
#include "plugin/dal/sqlite/sqlite_error.h"
#include "plugin/settings/configuration_values.h"
#include "sqlite_database.h"

namespace {

// A connection string opens the server-database back end; with no such driver it fails to open.
const char kOdbcOpenFailure[] = "Failed at Opening from Initialization string. connection string=";

void WriteIni(const std::string& programPath, const std::string& text)
{
    std::ofstream(programPath + ".ini") << text;
}

// Turns an exception into its text, or into "no failure" when the call returns, so expected
// messages compare as plain strings.
std::string Failure(const std::function<void()>& run)
{
    try {
        run();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

TEST(DatabaseChoice, TheIniFileBesideTheProgramChoosesSetAndBackEnd)
{
    testsupport::TempDir dir;
    const std::string program = dir.File("host");
    // With no INI file each field keeps its zero or empty default.
    DatabaseChoice none = ReadDatabaseChoice(program);
    EXPECT_EQ(0, none.confId);
    EXPECT_EQ("", none.connectionString);
    EXPECT_EQ(0, none.maxConnections);

    const std::string connection = "Driver={MariaDB ODBC 3.1 Driver};Server=127.0.0.1;" + std::string(280, 'o') +
                                   ";SSLVERIFY=1;SSLCA=/etc/ca.pem";
    WriteIni(program, "[DB]\nconf_id=3\nConnectionString=" + connection + "\nMaxConnections=12\n");
    const DatabaseChoice chosen = ReadDatabaseChoice(program);
    EXPECT_EQ(3, chosen.confId);
    EXPECT_EQ(12, chosen.maxConnections);
    EXPECT_EQ(connection, chosen.connectionString);  // whole, options at its end included
    // Opening with this choice throws a message that starts with the fixed prefix; find returning
    // 0 checks that it starts there.
    EXPECT_EQ(0u, Failure([&] { OpenBackEnd(program, chosen); }).find(kOdbcOpenFailure));

    std::unique_ptr<DAL> sqlite = OpenBackEnd(program, none);
    EXPECT_STREQ("SQLiteImpl", sqlite->GetName());
    // Opening the SQLite back end creates host.db beside the program path.
    EXPECT_TRUE(std::ifstream(dir.File("host.db")).good());
}

// The process-wide instance, from closed through failed opens to open: one test, since once open it
// stays open for the life of the process.
TEST(OpenDatabase, FailedOpensAreRetriedAndTheOpenInstanceServesTheConfigurationReads)
{
    testsupport::TempDir dir;
    const std::string program = dir.File("bin/corvane");
    // The program path comes from the environment. Its bin folder doesn't exist yet, so the SQLite
    // file can't be created, and both a direct open and a setting read fail with the can't-open
    // text.
    ASSERT_EQ(0, setenv("CORVANE_PROGRAM_PATH", program.c_str(), 1));
    EXPECT_EQ(program, DatabaseProgramPath());
    EXPECT_EQ(sqlite3_errstr(SQLITE_CANTOPEN), Failure([] { Database(); }));
    EXPECT_EQ(sqlite3_errstr(SQLITE_CANTOPEN), Failure([] { GetConfiguredAETitle(); }));

    ASSERT_EQ(0, testsupport::Run("mkdir " + dir.File("bin")).exitCode);
    WriteIni(program, "[DB]\nconf_id=2\nConnectionString=Driver=x;PWD=secret\n");
    // With the folder made and an INI naming a connection string, the retry takes the server back
    // end and fails there. The message must not echo the password carried in that string.
    const std::string odbcFailure = Failure([] { Database(); });
    EXPECT_EQ(0u, odbcFailure.find(kOdbcOpenFailure)) << odbcFailure;
    EXPECT_EQ(std::string::npos, odbcFailure.find("secret")) << odbcFailure;
    EXPECT_EQ(0u, Failure([] { GetConfiguredPort(); }).find(kOdbcOpenFailure));

    // A separate SQLite connection to the same sibling file builds the tables and rows while the
    // shared instance is still closed. Set 2 holds port 70000, ae_title, dicom_log 1,
    // check_ae_titles -1 and storage root 9.
    SQLiteImpl setup(program);
    setup.Execute(SqlStatement(kConfigurationSchema));
    setup.Execute(SqlStatement(
        "INSERT INTO CONFIGURATION VALUES ('port', '11112', 1), ('port', '70000', 2), ('ae_title', 'CORVANE', 2),"
        " ('dicom_log', '1', 2), ('dicom_log', '0', 1), ('check_ae_titles', '-1', 2), ('storage_root_id', '9', 2),"
        " ('storage_root_id', '1', 1), ('scm_on_same_assoc', '1', 2);"
        "INSERT INTO STORAGE_ROOTS VALUES (9, '/srv/storage'), (1, '/srv/other');"));

    // An empty connection string is the SQLite file beside the program.
    WriteIni(program, "[db]\nCONF_ID=2\nConnectionString=\n");
    // This open succeeds and the instance is kept. OpenDatabase hands back the same object, and
    // conf_id reports the set read from the INI, whose section and key matched despite their case.
    DAL& dal = Database();
    EXPECT_EQ(&dal, OpenDatabase());
    EXPECT_STREQ("SQLiteImpl", dal.GetName());
    EXPECT_EQ(2, conf_id());

    EXPECT_EQ(4464, GetConfiguredPort());  // 70000 in 16 bits
    EXPECT_EQ("CORVANE", GetConfiguredAETitle());
    EXPECT_TRUE(IsDicomLogEnabled());
    // Set 2's storage_root_id is 9, which joins to /srv/storage; set 1's row pointing at root 1 is
    // not read.
    EXPECT_EQ("/srv/storage", GetStorageRootPath());
    EXPECT_EQ("1", GetLongConfigValue("scm_on_same_assoc"));
    // An absent key gives empty text from GetConfigValue, but the required and long reads throw.
    EXPECT_EQ("", GetConfigValue("connection_timeout"));
    EXPECT_EQ("values in database are empty", Failure([] { GetRequiredConfigValue("connection_timeout"); }));
    EXPECT_EQ("values in database are empty", Failure([] { GetLongConfigValue("absent"); }));

    // Negative, non-numeric, zero and empty values each turn the check off. ExecuteSql answers 1
    // because one row changed.
    for (const char* value : {"-1", "abc", "0", ""}) {
        EXPECT_EQ(1, ExecuteSql(SqlStatement("UPDATE CONFIGURATION SET confvalue = ")
                                    .Text(value)
                                    .Sql(" WHERE confkey = 'check_ae_titles'")));
        EXPECT_FALSE(GetCheckAETitles()) << value;
    }
    ExecuteSql(SqlStatement("UPDATE CONFIGURATION SET confvalue = ").Text("2").Sql(" WHERE confkey = 'check_ae_titles'"));
    EXPECT_TRUE(GetCheckAETitles());
    // A leading space makes dicom_log read as off, even though the text holds a 1.
    ExecuteSql(SqlStatement("UPDATE CONFIGURATION SET confvalue = ").Text(" 1").Sql(" WHERE confkey = 'dicom_log'"));
    EXPECT_FALSE(IsDicomLogEnabled());

    // Once open, the instance stays whatever the INI file says now.
    WriteIni(program, "[DB]\nconf_id=5\nConnectionString=Driver=x\n");
    // The INI now names set 5 and a server back end, yet OpenDatabase returns the same SQLite
    // instance and the set stays 2.
    EXPECT_EQ(&dal, OpenDatabase());
    EXPECT_EQ(2, conf_id());
}

}  // namespace
