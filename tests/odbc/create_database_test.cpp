/*
 * Runs the project's create-database script for MariaDB against a scratch database, then opens
 * that database through the plug-in. An ini file written to a temporary folder points the plug-in
 * at it. The test checks that the name, AE title, storage root, quoted settings and peer
 * application the script wrote all read back. A second run must fail with "not overwritten" and
 * leave the values in place, and a database name containing SQL must be refused with "not a
 * database name".
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "plugin/dal/open_database.h"
#include "plugin/settings/configuration_values.h"
#include "private_mariadb.h"
#include "support/test_support.h"

TEST(CreateDatabaseScript, MakesAMariaDbDatabaseThePlugInOpensAndNeverOverwritesIt)
{
    privatedb::ScratchDatabase database;
    std::string output;
    // The scratch database is dropped first, so the script has to create it itself instead of
    // finding one already there.
    ASSERT_EQ(0, privatedb::RunClient("", "DROP DATABASE " + database.Name() + ";", output)) << output;
    testsupport::TempDir dir;
    // The password goes in MYSQL_PWD for the client. The --set values carry a backslash and an
    // apostrophe, so the checks below show that both survive shell quoting and SQL.
    std::string script = std::string("MYSQL_PWD='") + PRIVATE_MARIADB_PASSWORD + "' " + PROJECT_SOURCE_DIR +
                         "/scripts/create-database.sh mariadb " + database.Name() + " --socket " +
                         PRIVATE_MARIADB_DIR + "/mysqld.sock --storage " + dir.Path() +
                         " --set ae_title=QUORVEL --set 'site_options=a\\b' --set \"custom=it's\""
                         " --application PEER=peer.host:11113";
    testsupport::ProcessResult created = testsupport::Run(script);
    ASSERT_EQ(0, created.exitCode) << created.output;

    // The ini selects configuration set 1 and the scratch database's connection string. The
    // getters below read through this opening.
    std::ofstream(dir.File("corvane.ini")) << "[DB]\nconf_id=1\nConnectionString=" << database.ConnectionString()
                                           << "\n";
    // The program path names a file inside dir, so the plug-in's opening finds the corvane.ini
    // written beside it.
    setenv("CORVANE_PROGRAM_PATH", dir.File("corvane").c_str(), 1);
    EXPECT_STREQ("mssql/mysql", Database().GetName());
    EXPECT_EQ("QUORVEL", GetConfiguredAETitle());
    EXPECT_EQ(dir.Path(), GetStorageRootPath());
    EXPECT_EQ("a\\b", GetConfigValue("site_options"));
    EXPECT_EQ("it's", GetConfigValue("custom"));
    // No --set names the port, so 11112 has to come from what the script writes on its own.
    EXPECT_EQ("11112", GetRequiredConfigValue("port"));
    std::string host;
    unsigned short port = 0;
    EXPECT_TRUE(Database().GetAEAddress(
        SqlStatement("select * from DICOM_APPLICATIONS where ae_title = ").Text("PEER"), host, port));
    EXPECT_EQ("peer.host", host);
    EXPECT_EQ(11113, port);
    unsetenv("CORVANE_PROGRAM_PATH");

    // The unchanged command is run again. It must fail, and the AE title written by the first run
    // must still read back.
    testsupport::ProcessResult again = testsupport::Run(script);
    EXPECT_NE(0, again.exitCode);
    EXPECT_NE(std::string::npos, again.output.find("not overwritten")) << again.output;
    EXPECT_EQ("QUORVEL", GetConfiguredAETitle());

    // The name carries ';' and a word of SQL. The script must reject it with its own message.
    testsupport::ProcessResult badName =
        testsupport::Run(std::string(PROJECT_SOURCE_DIR) + "/scripts/create-database.sh mariadb 'x;DROP' --socket " +
                         PRIVATE_MARIADB_DIR + "/mysqld.sock");
    EXPECT_NE(0, badName.exitCode);
    EXPECT_NE(std::string::npos, badName.output.find("not a database name")) << badName.output;
}
