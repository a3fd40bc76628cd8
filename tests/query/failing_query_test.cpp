#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "mariadb_query_database.h"
#include "query_server.h"
#include "sqlite_query_database.h"
#include "toolkit/values/utf8_text.h"

namespace {

using testsupport::Eventually;

// findscu in debug mode (the final response's status and Error Comment show).
testsupport::ProcessResult FindByDump(const QueryServer& server, const std::string& model, const std::string& dump)
{
    return FindWithDump(server, "-d " + model + " -aet MOD1", dump);
}

const char kStudyQuery[] = "(0008,0052) CS [STUDY]\n(0020,000d) UI []\n(0010,0010) PN []\n";

// What a peer must hear of a failed query: no match, the final status, the reason as Error Comment.
void ExpectFailure(const testsupport::ProcessResult& find, const std::string& status, const std::string& comment)
{
    EXPECT_EQ(find.output.find("Received Find Response 1"), std::string::npos) << find.output;
    EXPECT_NE(find.output.find("DIMSE Status                  : " + status), std::string::npos) << find.output;
    // An Error Comment is an LO: 64 characters at most, of plain ASCII here, so 64 bytes.
    ASSERT_TRUE(IsPlainAscii(comment)) << comment;
    EXPECT_NE(find.output.find("(0000,0902) LO [" + comment.substr(0, 64)), std::string::npos) << find.output;
}

// The id of the connection to the database running a statement like `pattern`; 0 when none does.
int ConnectionRunning(const std::string& database, const std::string& pattern)
{
    std::string output;
    privatedb::RunClient("--skip-column-names",
                         "SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '" + database + "' AND INFO LIKE '" +
                             pattern + "' AND INFO NOT LIKE '%PROCESSLIST%' LIMIT 1;",
                         output);
    return std::atoi(output.c_str());
}

void Kill(const std::string& what, int id)
{
    std::string output;
    EXPECT_EQ(0, privatedb::RunClient("", what + " " + std::to_string(id) + ";", output)) << output;
}

}  // namespace

TEST(FailingQueryOnMariadb, KilledQueryMissingWorklistTableAndTooLongUidListAreToldAsFailures)
{
    const unsigned short port = testsupport::FreePort();
    MariadbQueryDatabase db("--set port=" + std::to_string(port));
    std::ofstream(db.Folder() + "/corvane.ini") << "[DB]\nConnectionString=" << db.ConnectionString() << "\n";
    QueryServer server(db.Folder(), port);
    ASSERT_TRUE(server.Listening()) << server.Output();

    // A query the database kills while a lock holds it.
    std::thread holder([&] {
        std::string output;
        privatedb::RunClient("-D " + db.Name(), "LOCK TABLES DICOM_FILES WRITE; SELECT SLEEP(60);", output);
    });
    int holderId = 0;
    ASSERT_TRUE(Eventually([&] { return (holderId = ConnectionRunning(db.Name(), "SELECT SLEEP(60)")) != 0; }, 30000));
    testsupport::ProcessResult killed;
    std::thread finder([&] { killed = FindByDump(server, "-S", kStudyQuery); });
    int queryId = 0;
    EXPECT_TRUE(Eventually([&] { return (queryId = ConnectionRunning(db.Name(), "%CFIND_STUDY_VIEW%")) != 0; }, 30000));
    if (queryId)
        Kill("KILL QUERY", queryId);
    finder.join();
    Kill("KILL", holderId);
    holder.join();
    ExpectFailure(killed, "0xc000", "Query execution was interrupted");
    EXPECT_TRUE(Eventually([&] {
        return server.Output().find("C-FIND failed: Query execution was interrupted") != std::string::npos;
    }, 30000)) << server.Output();

    // The association goes on: the same query answers once the lock is gone.
    const testsupport::ProcessResult answered = FindByDump(server, "-S", kStudyQuery);
    EXPECT_NE(answered.output.find("Received Find Response 1"), std::string::npos) << answered.output;
    EXPECT_NE(answered.output.find("0x0000: Success"), std::string::npos) << answered.output;

    // More UIDs than one statement binds, one of them a stored study: refused as out of resources. Implicit
    // VR, so that the list is no oversized UI element.
    std::string uids = "1.2.826.0.1.1";
    for (int i = 0; i < 70000; ++i)
        uids += "\\9." + std::to_string(i);
    testsupport::TempDir dir;
    DcmFileFormat query;
    query.getDataset()->putAndInsertString(DCM_QueryRetrieveLevel, "STUDY");
    query.getDataset()->putAndInsertString(DCM_StudyInstanceUID, uids.c_str());
    ASSERT_TRUE(query.saveFile(dir.File("uids.dcm").c_str(), EXS_LittleEndianImplicit).good());
    const testsupport::ProcessResult listed = testsupport::Run(
        std::string(FINDSCU) + " -d -S -xi -aet MOD1 -aec CORVANE" + server.Peer() + " " + dir.File("uids.dcm") + " 2>&1");
    ExpectFailure(listed, "0xa700", "Too many values for one statement: 70001 (at most 65535)");

    // The worklist procedure's table is gone.
    db.Run("SET FOREIGN_KEY_CHECKS = 0; DROP TABLE MWL_REQUESTED_PROCEDURES;");
    ExpectFailure(FindByDump(server, "-W",
                             "(0010,0010) PN []\n(0040,0100) SQ (Sequence with explicit length #=1)\n"
                             "  (fffe,e000) na (Item with explicit length #=1)\n    (0008,0060) CS []\n"
                             "  (fffe,e00d) na (ItemDelimitationItem for re-encoding)\n"
                             "(fffe,e0dd) na (SequenceDelimitationItem for re-encoding)\n"),
                  "0xc000", "Table '" + db.Name() + ".MWL_REQUESTED_PROCEDURES' doesn't exist");
}

TEST(FailingQueryOnSqlite, AStatementSQLiteRefusesIsToldAsAFailure)
{
    const unsigned short port = testsupport::FreePort();
    SqliteQueryDatabase db("--set port=" + std::to_string(port));
    // A view whose StudyID column fails as each row is computed.
    db.Run("DROP VIEW CFIND_STUDY_VIEW; CREATE VIEW CFIND_STUDY_VIEW AS SELECT patient_name AS PatientName,"
           " study_instance_uid AS StudyInstanceUID, abs(-9223372036854775807 - 1) AS StudyID FROM DICOM_FILES;");
    QueryServer server(db.Folder(), port);
    ASSERT_TRUE(server.Listening()) << server.Output();
    ExpectFailure(FindByDump(server, "-S", std::string(kStudyQuery) + "(0020,0010) SH []\n"), "0xc000",
                  "SQL logic error. integer overflow");
}

// A view whose table is gone is a failing query, not a level the database doesn't know.
TEST(FailingQueryOnMariadb, AViewThatLostItsTableIsToldAsAFailure)
{
    const unsigned short port = testsupport::FreePort();
    MariadbQueryDatabase db("--set port=" + std::to_string(port));
    std::ofstream(db.Folder() + "/corvane.ini") << "[DB]\nConnectionString=" << db.ConnectionString() << "\n";
    db.Run("RENAME TABLE DICOM_STUDIES TO DICOM_STUDIES_AWAY;");
    QueryServer server(db.Folder(), port);
    ASSERT_TRUE(server.Listening()) << server.Output();
    const std::string why = "View '" + db.Name() + ".cfind_study_view' references invalid table(s)";
    ExpectFailure(FindByDump(server, "-S", kStudyQuery), "0xc000", why);
    EXPECT_TRUE(Eventually([&] { return server.Output().find("C-FIND failed: " + why) != std::string::npos; }))
        << server.Output();
}

TEST(FailingQueryOnSqlite, AViewThatLostItsTableOrIsGoneIsToldAsAFailure)
{
    const unsigned short port = testsupport::FreePort();
    SqliteQueryDatabase db("--set port=" + std::to_string(port));
    // Renamed the old way, which leaves the views naming the table.
    db.Run("PRAGMA legacy_alter_table = ON; ALTER TABLE DICOM_FILES RENAME TO DICOM_FILES_AWAY;");
    QueryServer server(db.Folder(), port);
    ASSERT_TRUE(server.Listening()) << server.Output();
    const std::string why = "SQL logic error. no such table: main.DICOM_FILES";
    ExpectFailure(FindByDump(server, "-S", kStudyQuery), "0xc000", why);
    EXPECT_TRUE(Eventually([&] { return server.Output().find("C-FIND failed: " + why) != std::string::npos; }))
        << server.Output();

    db.Run("DROP VIEW CFIND_SERIES_VIEW;");
    const std::string gone = "No view CFIND_SERIES_VIEW in the database";
    ExpectFailure(FindByDump(server, "-S", "(0008,0052) CS [SERIES]\n(0020,000e) UI []\n"), "0xc000", gone);
    EXPECT_TRUE(Eventually([&] { return server.Output().find("C-FIND failed: " + gone) != std::string::npos; }))
        << server.Output();
}
