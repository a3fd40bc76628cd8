/*
 * Drives MPPS N-CREATE and N-SET requests end to end through a started server with the plug-in,
 * once on MariaDB and once on SQLite, using a DIMSE peer that sends JSON-described requests and
 * prints one "response <type> status=XXXX" line per answer. Each test then checks the MPPS and
 * MPPS_SPS rows, the files filed as MPPS/yyyy/mm/dd/<uid><letter>.dcm below the storage folder,
 * the temporary files left directly in it, and the server's output or events. Files placed in
 * storage and corvane.ini must be written before Start. A MariaDB-only subclass holds the MPPS
 * table in another transaction to exercise lock-wait retries and their bound.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>

#include "dimse_peer.h"
#include "storing_server.h"

namespace {

namespace fs = std::filesystem;
using storingtest::StoringServer;
using testsupport::Count;

// Most tests use this instance; others append suffixes so each case has its own row and files.
const char kUid[] = "1.2.826.0.1.3680043.9.7777.18.1";
// Expected as MediaStorageSOPClassUID in every saved message's meta header.
const char kMppsClass[] = "1.2.840.10008.3.1.2.3.3";

enum class Back { MariaDB, SQLite };

std::string Name(const testing::TestParamInfo<Back>& info)
{
    return info.param == Back::MariaDB ? "MariaDB" : "SQLite";
}

// The server with the plug-in on either database; queries answer tab-separated rows, NULL as "NULL".
class Mpps : public testing::TestWithParam<Back> {
protected:
    // Only the SQLite run needs a switch before Start; the MariaDB run keeps the server as it is
    // set up.
    void SetUp() override
    {
        if (GetParam() == Back::SQLite)
            server_.UseSqlite();
    }

    // A failed ASSERT returns only from this helper, so the calling test goes on with the failure
    // recorded.
    void Start() { ASSERT_TRUE(server_.Start()) << server_.Output(); }

    // MariaDB rows come from the server's own query; for SQLite the database file is opened
    // directly and each row is joined the same way, e.g. (1, 'x', NULL) gives "1\tx\tNULL".
    std::vector<std::string> Query(const std::string& sql)
    {
        if (GetParam() == Back::MariaDB)
            return server_.Query(sql);
        std::vector<std::string> rows;
        sqlite3* db = nullptr;
        EXPECT_EQ(SQLITE_OK, sqlite3_open(server_.File("corvane.db").c_str(), &db));
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr)) << sqlite3_errmsg(db);
        // If prepare failed the statement is null and no rows are read; the EXPECT above already
        // records the failure.
        while (statement && sqlite3_step(statement) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const unsigned char* text = sqlite3_column_text(statement, i);
                row += (i ? "\t" : "") + (text ? std::string(reinterpret_cast<const char*>(text)) : "NULL");
            }
            rows.push_back(row);
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return rows;
    }

    // Fixed setup text on the server's database.
    void Run(const std::string& mariadb, const std::string& sqlite)
    {
        if (GetParam() == Back::MariaDB) {
            server_.Database().Run(mariadb);
            return;
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open(server_.File("corvane.db").c_str(), &db));
        char* error = nullptr;
        EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, sqlite.c_str(), nullptr, nullptr, &error)) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }

    // The requests are the comma-joined objects built by Create, Set or MarkedCreate.
    std::string Peer(const std::string& requests)
    {
        return servertest::RunDimsePeer(server_.Port(), R"({"requests": [)" + requests + "]}", "MODALITY", "CORVANE")
            .output;
    }

    // Each round's requests at the same moment, each on an association of its own.
    std::string ParallelPeer(const std::string& rounds)
    {
        // The script file lives only until this function returns, after the peer process has
        // finished; timeout bounds a hung run at 240 s.
        testsupport::TempDir dir;
        const std::string script = dir.File("rounds.json");
        std::ofstream(script) << R"({"rounds": [)" + rounds + "]}";
        return testsupport::Run(std::string("timeout 240 ") + NODE_PROGRAM + " " + PARALLEL_PEER_SCRIPT +
                                " 127.0.0.1 " + std::to_string(server_.Port()) + " MODALITY CORVANE " + script)
            .output;
    }

    // Every file below the storage folder's MPPS tree, as paths below the storage folder.
    std::vector<std::string> MppsFiles()
    {
        std::vector<std::string> files;
        std::error_code error;
        // The error_code overload yields an empty list when no MPPS folder exists yet instead of
        // throwing; sorting makes lists from two calls comparable.
        for (auto it = fs::recursive_directory_iterator(server_.Storage() + "/MPPS", error);
             it != fs::recursive_directory_iterator(); ++it)
            if (it->is_regular_file())
                files.push_back(fs::relative(it->path(), server_.Storage()).string());
        std::sort(files.begin(), files.end());
        return files;
    }

    // Files directly in the storage folder: the server's temporary files.
    size_t TopLevelFiles()
    {
        size_t count = 0;
        // Only regular files count, so the MPPS folder itself is not counted; a bool adds 0 or 1.
        for (const auto& entry : fs::directory_iterator(server_.Storage()))
            count += entry.is_regular_file();
        return count;
    }

    StoringServer server_;
};

// The apostrophe must come back intact in patient_name, and the birth date names February 30,
// which the first test expects stored as NULL.
std::string Create(const std::string& uid, const std::string& patient = "O'Brien^Pat")
{
    return R"({"type": "ncreate", "instance": ")" + uid + R"(", "dataset": {
        "PatientName": ")" + patient + R"(", "PatientID": "P18", "PatientSex": "F", "PatientBirthDate": "19700230",
        "PerformedProcedureStepID": "PPS1", "PerformedStationAETitle": "MODALITY", "PerformedStationName": "CT1",
        "PerformedLocation": "Room 1", "PerformedProcedureStepStartDate": "20240305",
        "PerformedProcedureStepStartTime": "101500", "PerformedProcedureStepStatus": "IN PROGRESS",
        "PerformedProcedureStepDescription": "Head", "Modality": "CT", "StudyID": "S1",
        "ScheduledStepAttributesSequence": [
          {"StudyInstanceUID": "1.2.3.1", "AccessionNumber": "ACC1", "RequestedProcedureID": "RP1",
           "RequestedProcedureDescription": "Chest", "ScheduledProcedureStepID": "SPS1",
           "ScheduledProcedureStepDescription": "First"},
          {"StudyInstanceUID": "1.2.3.2", "AccessionNumber": "ACC2", "RequestedProcedureID": "RP2",
           "RequestedProcedureDescription": "Abdomen", "ScheduledProcedureStepID": "SPS2",
           "ScheduledProcedureStepDescription": "Second"}]}})";
}

// The step description arrives in UTF-8 under ISO_IR 192 and is expected back as the same UTF-8
// bytes; no start date is carried, so the N-SET's file goes under the day it arrives.
std::string Set(const std::string& uid, const std::string& status = "COMPLETED")
{
    return R"({"type": "nset", "instance": ")" + uid + R"(", "dataset": {
        "SpecificCharacterSet": "ISO_IR 192", "PerformedProcedureStepStatus": ")" + status + R"(",
        "PerformedProcedureStepDescription": "Kopf und Hals \u00fcber",
        "PerformedProcedureTypeDescription": "CT Head", "PerformedProcedureStepEndDate": "20240305",
        "PerformedProcedureStepEndTime": "111500"}})";
}

// An N-CREATE whose patient name and scheduled steps say who sent it.
std::string MarkedCreate(const std::string& uid, const std::string& mark)
{
    // Name and step IDs share the mark, e.g. "F7" with steps "F7-1" and "F7-2", so a step row can
    // be traced to its message.
    return R"({"type": "ncreate", "instance": ")" + uid + R"(", "dataset": {"PatientName": ")" + mark +
           R"(", "PerformedProcedureStepStartDate": "20240305", "PerformedProcedureStepStatus": "IN PROGRESS",
        "ScheduledStepAttributesSequence": [{"ScheduledProcedureStepID": ")" + mark + R"(-1"},
                                            {"ScheduledProcedureStepID": ")" + mark + R"(-2"}]}})";
}

std::string PatientNameIn(const std::string& path)
{
    // An unreadable file gives an empty name, which then fails the comparison in the caller.
    DcmFileFormat file;
    OFString name;
    if (file.loadFile(path.c_str()).good())
        file.getDataset()->findAndGetOFString(DCM_PatientName, name);
    return name.c_str();
}

void ExpectMetaHeader(const std::string& path, const std::string& uid)
{
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(path.c_str()).good()) << path;
    OFString value;
    file.getMetaInfo()->findAndGetOFString(DCM_ImplementationClassUID, value);
    EXPECT_EQ("2.16.999.548210.7734.1", std::string(value.c_str()));
    file.getMetaInfo()->findAndGetOFString(DCM_MediaStorageSOPClassUID, value);
    EXPECT_EQ(kMppsClass, std::string(value.c_str()));
    file.getMetaInfo()->findAndGetOFString(DCM_MediaStorageSOPInstanceUID, value);
    EXPECT_EQ(uid, std::string(value.c_str()));
}

// The first N-CREATE is filed as letter A under its start date; date 20240305 with time 101500 is
// stored as 2024-03-05 10:15:00.000000.
TEST_P(Mpps, CreateTwiceThenSet)
{
    Start();
    const std::string uid = kUid;
    const std::string first = Peer(Create(uid));
    ASSERT_NE(std::string::npos, first.find("response ncreate status=0000")) << first << server_.Output();
    const std::string firstPath = "MPPS/2024/03/05/" + uid + "A.dcm";
    ASSERT_EQ(std::vector<std::string>{firstPath}, MppsFiles());
    ExpectMetaHeader(server_.Storage() + "/" + firstPath, uid);
    std::vector<std::string> rows = Query("select id, patient_name, patient_birth_date, pps_start_datetime, pps_status,"
                                          " pps_desc, rel_path from MPPS");
    ASSERT_EQ(1u, rows.size());
    // The id is the text before the first tab, used to tie step rows to their message row.
    const std::string firstId = rows[0].substr(0, rows[0].find('\t'));
    EXPECT_EQ(firstId + "\tO'Brien^Pat\tNULL\t2024-03-05 10:15:00.000000\tIN PROGRESS\tHead\t" + firstPath, rows[0]);
    EXPECT_EQ((std::vector<std::string>{firstId + "\t1.2.3.1\tACC1\tRP1\tChest\tSPS1\tFirst",
                                        firstId + "\t1.2.3.2\tACC2\tRP2\tAbdomen\tSPS2\tSecond"}),
              Query("select mpps_id, study_instance_uid, accession_number, requested_procedure_id,"
                    " requested_procedure_desc, sps_id, sps_desc from MPPS_SPS"));

    // Again for the same instance: the next letter, a new row in place of the old, its steps only.
    const std::string second = Peer(Create(uid) + "," + Set(uid));
    EXPECT_NE(std::string::npos, second.find("response ncreate status=0000")) << second;
    EXPECT_NE(std::string::npos, second.find("response nset status=0000")) << second << server_.Output();
    const std::vector<std::string> files = MppsFiles();
    ASSERT_EQ(3u, files.size());
    const std::string secondPath = "MPPS/2024/03/05/" + uid + "B.dcm";
    EXPECT_NE(files.end(), std::find(files.begin(), files.end(), secondPath));
    rows = Query("select id, patient_name, pps_start_datetime, pps_status, pps_desc, pps_end_datetime, rel_path"
                 " from MPPS");
    ASSERT_EQ(1u, rows.size());
    const std::string secondId = rows[0].substr(0, rows[0].find('\t'));
    EXPECT_NE(firstId, secondId);
    // The N-SET's file lies under the day it arrived (it names no start date): the one file of neither create.
    std::string setPath;
    // Three files: A and B from the creates, and the N-SET's. Under the arrival day the N-SET
    // takes A, or C when that day is 2024-03-05 and A and B are taken, hence [AC].
    for (const std::string& file : files)
        if (file != firstPath && file != secondPath)
            setPath = file;
    // Dots in the UID are escaped so they match only themselves in the pattern.
    const std::string escapedUid = std::regex_replace(uid, std::regex("\\."), "\\.");
    EXPECT_TRUE(std::regex_match(setPath, std::regex("MPPS/\\d{4}/\\d\\d/\\d\\d/" + escapedUid + "[AC]\\.dcm")))
        << setPath;
    ExpectMetaHeader(server_.Storage() + "/" + setPath, uid);
    // End date 20240305 with time 111500 gives 2024-03-05 11:15:00.000000, and rel_path now names
    // the N-SET's file.
    EXPECT_EQ(secondId + "\tO'Brien^Pat\t2024-03-05 10:15:00.000000\tCOMPLETED\tKopf und Hals \xC3\xBC" "ber\t" +
                  "2024-03-05 11:15:00.000000\t" + setPath,
              rows[0]);
    EXPECT_EQ((std::vector<std::string>{secondId + "\tSPS1", secondId + "\tSPS2"}),
              Query("select mpps_id, sps_id from MPPS_SPS"));
    // No temporary file may stay directly in storage once messages are filed.
    EXPECT_EQ(0u, TopLevelFiles());
    // The files were saved with their meta header as it stood: nothing for the library to say.
    EXPECT_EQ(std::string::npos, server_.Output().find("Meta Information Header")) << server_.Output();
    // Proves the output is really captured, so the absence check above means something.
    EXPECT_NE(std::string::npos, server_.Output().find("Temp file for MPPS: ")) << "the log is read";
}

TEST_P(Mpps, RefusedLeaveNothing)
{
    Start();
    // A UID that is a path is refused before anything is written, and an N-SET of an unknown
    // instance is refused too.
    const std::string peer = Peer(Create("../../x") + "," + Set("1.2.3.404"));
    EXPECT_NE(std::string::npos, peer.find("response ncreate status=0110")) << peer;
    EXPECT_NE(std::string::npos, peer.find("response nset status=0112")) << peer << "no such instance";
    EXPECT_TRUE(MppsFiles().empty());
    EXPECT_EQ(0u, TopLevelFiles());
    // Nothing may appear outside storage where "../../x" would have led.
    EXPECT_FALSE(fs::exists(server_.Storage() + "/../x"));
    EXPECT_TRUE(Query("select id from MPPS").empty());
}

TEST_P(Mpps, FinishedStepsRefuseChangesAndRecreation)
{
    Start();
    const char* const finals[] = {"COMPLETED", "DISCONTINUED"};
    // The UID suffix is the length of the status text, 9 or 12, giving each final status its own
    // instance.
    for (const std::string final : finals) {
        SCOPED_TRACE(final);
        const std::string uid = std::string(kUid) + "." + std::to_string(final.size());
        const std::string done = Peer(Create(uid) + "," + Set(uid, final));
        ASSERT_EQ(2, Count(done, "status=0000")) << done << server_.Output();
        const std::vector<std::string> files = MppsFiles();
        // Files, row and steps are captured after the step is finished so the refused requests can
        // be checked to change none of them.
        const std::string rowQuery = "select * from MPPS where sop_instance_uid = '" + uid + "'";
        const std::vector<std::string> row = Query(rowQuery);
        const std::vector<std::string> steps = Query("select * from MPPS_SPS");

        // Both N-SETs, including one repeating the final status, must be refused with the same
        // comment.
        const std::string peer = Peer(Set(uid, "IN PROGRESS") + "," + Set(uid, final) + "," + Create(uid));
        EXPECT_EQ(2, Count(peer, "response nset status=0110")) << peer;
        EXPECT_EQ(2, Count(peer, "comment nset Performed Procedure Step Object may no longer be updated\n"))
            << peer;
        // The same N-CREATE again is a duplicate of a finished step, not a new start.
        EXPECT_EQ(1, Count(peer, "response ncreate status=0111 instance=" + uid + "\n")) << peer;
        EXPECT_EQ(files, MppsFiles());
        EXPECT_EQ(row, Query(rowQuery));
        EXPECT_EQ(steps, Query("select * from MPPS_SPS"));
        EXPECT_EQ(0u, TopLevelFiles());
    }
}

// An N-SET changes the columns of what it carries, an attribute carried empty to NULL, and nothing else.
TEST_P(Mpps, SetChangesOnlyWhatItCarries)
{
    const char* const created = "IN PROGRESS\tHead\tCT Head\t2024-03-05 11:00:00.000000";
    // Every case starts from the same N-CREATE, whose end date 20240305 and time 110000 give
    // 2024-03-05 11:00:00.000000 in created.
    const struct {
        const char* name;
        const char* set;       // the N-SET's attributes
        const char* expected;  // status, description, type description, end
    } cases[] = {
        {"final", R"("PerformedProcedureStepStatus": "COMPLETED", "PerformedProcedureStepEndDate": "20240305",
                     "PerformedProcedureStepEndTime": "111500")",
         "COMPLETED\tHead\tCT Head\t2024-03-05 11:15:00.000000"},
        {"description", R"("PerformedProcedureStepDescription": "Neck")",
         "IN PROGRESS\tNeck\tCT Head\t2024-03-05 11:00:00.000000"},
        {"type", R"("PerformedProcedureTypeDescription": "CT Neck")",
         "IN PROGRESS\tHead\tCT Neck\t2024-03-05 11:00:00.000000"},
        {"end", R"("PerformedProcedureStepEndDate": "20240306", "PerformedProcedureStepEndTime": "0800")",
         "IN PROGRESS\tHead\tCT Head\t2024-03-06 08:00:00.000000"},
        {"end time alone", R"("PerformedProcedureStepEndTime": "0900")", created},
        {"other attributes", R"("PatientName": "Other^Name", "Modality": "MR")", created},
        {"emptied", R"("PerformedProcedureStepDescription": "", "PerformedProcedureTypeDescription": "",
                       "PerformedProcedureStepEndDate": "", "PerformedProcedureStepEndTime": "")",
         "IN PROGRESS\tNULL\tNULL\tNULL"},
    };
    Start();
    std::string requests;
    // Case i gets UID kUid.4.i, and all create and set pairs go in one association.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string uid = std::string(kUid) + ".4." + std::to_string(i);
        requests += std::string(i ? "," : "") + R"({"type": "ncreate", "instance": ")" + uid + R"(", "dataset": {
            "PatientName": "Doe^Jo", "Modality": "CT", "PerformedProcedureStepStartDate": "20240305",
            "PerformedProcedureStepStatus": "IN PROGRESS", "PerformedProcedureStepDescription": "Head",
            "PerformedProcedureTypeDescription": "CT Head", "PerformedProcedureStepEndDate": "20240305",
            "PerformedProcedureStepEndTime": "110000"}},)" +
                    R"({"type": "nset", "instance": ")" + uid + R"(", "dataset": {)" + cases[i].set + "}}";
    }
    const std::string peer = Peer(requests);
    // Each case answers twice with success: 14 responses for the seven cases.
    EXPECT_EQ(2 * static_cast<int>(std::size(cases)), Count(peer, " status=0000 ")) << peer << server_.Output();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string uid = std::string(kUid) + ".4." + std::to_string(i);
        const std::vector<std::string> rows =
            Query("select pps_status, pps_desc, performed_procedure_type_desc, pps_end_datetime, patient_name,"
                  " modality, rel_path from MPPS where sop_instance_uid = '" + uid + "'");
        ASSERT_EQ(1u, rows.size());
        // The row must start with the case's four expected columns, followed by the unchanged
        // patient name and modality.
        EXPECT_EQ(0u, rows[0].find(std::string(cases[i].expected) + "\tDoe^Jo\tCT\t")) << rows[0];
        // The path names the N-SET's file, under the day it arrived.
        EXPECT_NE(std::string::npos, rows[0].find(uid + "A.dcm", rows[0].rfind('\t'))) << rows[0];
        EXPECT_EQ(std::string::npos, rows[0].find("MPPS/2024/03/05/", rows[0].rfind('\t'))) << rows[0];
    }
}

TEST_P(Mpps, MessageWithoutAFreeNameIsRefusedNamedAndRemoved)
{
    // All 26 letters for this instance and day are taken before Start, so the N-CREATE finds no
    // free name.
    fs::create_directories(server_.Storage() + "/MPPS/2024/03/05");
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        std::ofstream(server_.Storage() + "/MPPS/2024/03/05/" + kUid + letter + ".dcm") << "taken";
    const std::vector<std::string> taken = MppsFiles();
    Start();
    const std::string peer = Peer(Create(kUid));
    EXPECT_NE(std::string::npos, peer.find("response ncreate status=0110")) << peer;
    const std::string output = server_.Output();
    const size_t line = output.find(std::string("MPPS message of step ") + kUid + " refused and removed: MPPS/2024/03/05/" +
                                    kUid + "A.dcm to Z.dcm are all taken");
    ASSERT_NE(std::string::npos, line) << output;
    EXPECT_NE(std::string::npos, output.rfind("ERROR", line)) << output;
    // The last "ERROR" before the message lies after the last newline before it, so both are on
    // one line.
    EXPECT_GT(output.rfind("ERROR", line), output.rfind('\n', line)) << "on the same line";
    EXPECT_EQ(0u, TopLevelFiles()) << "the temporary file is gone";
    EXPECT_EQ(taken, MppsFiles());
    EXPECT_TRUE(Query("select id from MPPS").empty());
}

TEST_P(Mpps, FailedInsertUnfiles)
{
    Start();
    const std::string uid = kUid;
    ASSERT_NE(std::string::npos, Peer(Create(uid)).find("status=0000"));
    // The new row refused, then one of its steps: either way the earlier row stays whole.
    const struct {
        const char* table;
        size_t temporaryFiles;
    } refusals[] = {{"MPPS", 1}, {"MPPS_SPS", 2}};
    for (const auto& refused : refusals) {
        const std::string table = refused.table;
        // The trigger makes every insert into the table fail, with each database's own syntax.
        Run("CREATE TRIGGER refuse_" + table + " BEFORE INSERT ON " + table +
                " FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by the test'",
            "CREATE TRIGGER refuse_" + table + " BEFORE INSERT ON " + table +
                " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
        const std::string peer = Peer(Create(uid, "Second^Try"));
        EXPECT_NE(std::string::npos, peer.find("response ncreate status=0110")) << table << "\n" << peer;
        EXPECT_EQ(std::vector<std::string>{"MPPS/2024/03/05/" + uid + "A.dcm"}, MppsFiles()) << table;
        EXPECT_EQ(refused.temporaryFiles, TopLevelFiles()) << "the message stays at its temporary name";
        // The first message's row with its two steps must survive either refusal, so a partly
        // inserted new row must not remain.
        EXPECT_EQ(std::vector<std::string>{"O'Brien^Pat\t2"},
                  Query("select patient_name, (select count(*) from MPPS_SPS) from MPPS"))
            << table;
        // Dropped so the next round refuses only its own table.
        Run("DROP TRIGGER refuse_" + table, "DROP TRIGGER refuse_" + table);
    }
}

TEST_P(Mpps, FailedMoveEvent100)
{
    // A file where the date folder belongs: the folder can't be made and the move fails.
    fs::create_directories(server_.Storage() + "/MPPS");
    // A plain file named 2024 stands where the year folder must be created, so the rename into
    // place fails.
    std::ofstream(server_.Storage() + "/MPPS/2024") << "in the way";
    Start();
    const std::string peer = Peer(Create(kUid));
    EXPECT_NE(std::string::npos, peer.find("response ncreate status=0110")) << peer;
    const servertest::LoggedEvent event = server_.NextPluginEvent();
    // The event text names the intended target path and the error code reported by the failed
    // move.
    EXPECT_EQ(100u, event.id);
    EXPECT_NE(std::string::npos, event.text.find("New Name: [" + server_.Storage() + "/MPPS/2024/03/05/" + kUid +
                                                  "A.dcm] Error Code: [20]"))
        << event.text;
    // The message stays at its temporary name and no row is written.
    EXPECT_EQ(1u, TopLevelFiles());
    EXPECT_TRUE(Query("select id from MPPS").empty());
}

TEST_P(Mpps, ParallelCreatesOfOneInstanceAreEachWhole)
{
    Start();
    const int rounds = 300;
    const std::string base = "1.2.826.0.1.3680043.9.7777.18.2.";
    std::string script;
    // Round r sends "F<r>" and "S<r>" creates of the same UID at the same moment, each on its own
    // association.
    for (int r = 0; r < rounds; ++r) {
        const std::string uid = base + std::to_string(r);
        script += std::string(r ? "," : "") + "[" + MarkedCreate(uid, "F" + std::to_string(r)) + "," +
                  MarkedCreate(uid, "S" + std::to_string(r)) + "]";
    }
    const std::string peer = ParallelPeer(script);
    // One after the other: the later replaces the earlier's row, as any repeated N-CREATE does.
    EXPECT_EQ(2 * rounds, Count(peer, "response ncreate status=0000")) << peer << server_.Output();

    const std::vector<std::string> rows = Query("select sop_instance_uid, patient_name, rel_path from MPPS");
    ASSERT_EQ(size_t(rounds), rows.size());
    const std::vector<std::string> files = MppsFiles();
    for (const std::string& row : rows) {
        SCOPED_TRACE(row);
        const size_t tab = row.find('\t');
        const std::string uid = row.substr(0, tab);
        // The name lies between the first and last tab; the path follows the last tab.
        const std::string name = row.substr(tab + 1, row.rfind('\t') - tab - 1);
        const std::string path = row.substr(row.rfind('\t') + 1);
        const std::string r = uid.substr(base.size());
        EXPECT_TRUE(name == "F" + r || name == "S" + r);
        // The row names the later message's file, which holds that message; the earlier one stays beside it.
        EXPECT_EQ("MPPS/2024/03/05/" + uid + "B.dcm", path);
        EXPECT_EQ(name, PatientNameIn(server_.Storage() + "/" + path));
        EXPECT_EQ((name[0] == 'F' ? "S" : "F") + r,
                  PatientNameIn(server_.Storage() + "/MPPS/2024/03/05/" + uid + "A.dcm"));
    }
    EXPECT_EQ(2u * rounds, files.size());
    // Every step row belongs to a row of the same message.
    const std::vector<std::string> steps =
        Query("select m.patient_name, s.sps_id from MPPS_SPS s left join MPPS m on m.id = s.mpps_id");
    EXPECT_EQ(2u * rounds, steps.size());
    for (const std::string& step : steps) {
        const std::string name = step.substr(0, step.find('\t'));
        // A step row is "<name>\t<name>-1" or "-2" only when it joined to the row of the message
        // that carried it.
        EXPECT_EQ(0u, step.find(name + "\t" + name + "-")) << step;
    }
    EXPECT_EQ(0u, TopLevelFiles());
}

INSTANTIATE_TEST_SUITE_P(Db, Mpps, testing::Values(Back::MariaDB, Back::SQLite), Name);

// Lock waits that time out inside the recording of an N-CREATE: a table held by another transaction.
class MppsOnMariadb : public Mpps {
protected:
    // Each lock wait of the server's sessions gives up after 1 s; contention is retried `bound` seconds.
    void StartImpatient(int bound)
    {
        // Every server session waits 1 s for a lock, and a conflicting recording is retried for up
        // to `bound` seconds; the file must exist before Start reads it.
        std::ofstream(server_.File("corvane.ini"))
            << "[DB]\nConnectionString=" << server_.Database().ConnectionString()
            << ";INITSTMT=SET SESSION innodb_lock_wait_timeout=1\nConflictRetrySeconds=" << bound << "\n";
        Start();
    }

    // The peer's requests while another transaction holds the MPPS table for `seconds`.
    std::string SendWhileMppsIsHeld(int seconds, const std::string& requests)
    {
        const std::string sleep = "SELECT SLEEP(" + std::to_string(seconds) + ")";
        // The holding transaction locks MPPS rows and sleeps before rolling back; it is set up
        // before the peer sends, so the requests meet the held table.
        storingtest::Holder held(server_, "BEGIN; SELECT id FROM MPPS FOR UPDATE; " + sleep + "; ROLLBACK;",
                                 storingtest::Running(sleep));
        return Peer(requests);
    }
};

// Held for 3 s: the recording of an N-CREATE, then of an N-SET of its row, is given up at least twice,
// runs again after a pause, and is recorded with nothing reported.
TEST_P(MppsOnMariadb, MessagesThatMeetAHeldTableAreRecordedOnceTheTableIsFree)
{
    // Bound 30 s against a 3 s hold with 1 s lock waits: several attempts fail, and a later one
    // succeeds within the bound.
    StartImpatient(30);
    const std::string created = SendWhileMppsIsHeld(3, Create(kUid));
    EXPECT_NE(std::string::npos, created.find("response ncreate status=0000")) << created << server_.Output();
    EXPECT_EQ(std::vector<std::string>{std::string(kUid) + "\tIN PROGRESS\t2"},
              Query("select sop_instance_uid, pps_status, (select count(*) from MPPS_SPS) from MPPS"));
    const std::string set = SendWhileMppsIsHeld(3, Set(kUid));
    EXPECT_NE(std::string::npos, set.find("response nset status=0000")) << set << server_.Output();
    EXPECT_EQ(std::vector<std::string>{"COMPLETED"}, Query("select pps_status from MPPS"));
    // One file from the N-CREATE and one from the N-SET.
    EXPECT_EQ(2u, MppsFiles().size());
    EXPECT_EQ(std::string::npos, server_.Output().find("\tERROR\t")) << server_.Output();
}

// Held beyond the bound: the N-CREATE is refused, its reason in an error event, and nothing is filed.
TEST_P(MppsOnMariadb, ACreateThatMeetsContentionBeyondTheBoundIsRefusedAndSaysWhy)
{
    // Bound 2 s against a 6 s hold: the retries run out before the table is free.
    StartImpatient(2);
    const std::string peer = SendWhileMppsIsHeld(6, Create(kUid));
    EXPECT_NE(std::string::npos, peer.find("response ncreate status=0110")) << peer;
    servertest::LoggedEvent event;
    // Events are read until this one or until id 0 shows there are no more.
    do
        event = server_.NextServerEvent();
    while (event.id != 0 && event.id != 130);
    ASSERT_EQ(130u, event.id) << "no event of the failed N-CREATE";
    // The low three bits of the priority hold the severity, and the message says 3 is an error.
    EXPECT_EQ(3, event.priority % 8) << "an error";
    EXPECT_NE(std::string::npos, event.text.find("The MPPS instance " + std::string(kUid) +
                                                  " could not be recorded in 2 s of contention: [HY000]"))
        << event.text;
    EXPECT_TRUE(Query("select id from MPPS").empty());
    EXPECT_TRUE(MppsFiles().empty());
}

// Only MariaDB takes the lock-wait settings and the holding transaction used here.
INSTANTIATE_TEST_SUITE_P(Db, MppsOnMariadb, testing::Values(Back::MariaDB), Name);

}  // namespace
