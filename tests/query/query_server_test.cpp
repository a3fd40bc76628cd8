/*
 * End-to-end tests of the server program driven by findscu, movescu, echoscu and storescp, against
 * SQLite and MariaDB databases. Each test makes a database with the server's port and, where moves
 * happen, a STORESCP application, writes the sample files under the store folder, starts a
 * QueryServer there and waits for it to listen before any query. Find and FindByFile turn the
 * responses into Keyword=value texts, which Holds, Values, Accessions and Studies reduce for
 * comparison. Moves are checked by the dataset bytes storescp received.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "key_match_cases.h"
#include "mariadb_query_database.h"
#include "query_server.h"
#include "sqlite_query_database.h"
#include "study_key_cases.h"
#include "support/person_name_cases.h"

namespace fs = std::filesystem;

namespace {

// Wraps the text in single quotes for the shell, each quote inside becoming '\'' (close, escaped
// quote, reopen): O'KNOWN becomes 'O'\''KNOWN'.
std::string Word(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// findscu's responses to the keys, from the calling AE title MOD1 unless -aet comes with them.
std::vector<std::string> Find(const QueryServer& server, const std::string& model, const std::vector<std::string>& keys,
                              const std::string& callingAE = "MOD1")
{
    // -v makes findscu print the responses FindResponses reads; model is a findscu option such as
    // -P, -S or -W.
    std::string command = std::string(FINDSCU) + " -v " + model + " -aet " + callingAE + " -aec CORVANE" + server.Peer();
    for (const std::string& key : keys)
        command += " -k " + Word(key);
    const testsupport::ProcessResult result = testsupport::Run(command);
    // A failed run fails only this expectation; whatever responses it printed are still returned.
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return FindResponses(result.output);
}

bool Holds(const std::string& response, const std::string& line)
{
    // The trailing newline makes the value end the line, so Modality=CT does not hold in a
    // Modality=CTX line. The keyword may still end a longer one: SOPInstanceUID=x holds in a
    // ReferencedSOPInstanceUID=x line.
    return response.find(line + "\n") != std::string::npos;
}

// The day the worklist sample is scheduled for, with the days before and after it, as YYYYMMDD: read
// from the database, since the sample's "today" is the database's when it was made.
struct SampleDays {
    std::string before, day, after;
};
SampleDays ScheduledDays(const MariadbQueryDatabase& db)
{
    std::string output;
    // The client prints the three dates on one line without headers, and the stream reads them
    // apart at the whitespace. If step SPS1001 is missing the output is empty and the size check
    // fails.
    EXPECT_EQ(0, privatedb::RunClient("--batch --skip-column-names " + db.Name(),
                                      "SELECT DATE_FORMAT(d - INTERVAL 1 DAY, '%Y%m%d'), DATE_FORMAT(d, '%Y%m%d'), "
                                      "DATE_FORMAT(d + INTERVAL 1 DAY, '%Y%m%d') FROM (SELECT DATE(start_datetime) "
                                      "AS d FROM MWL_SCHEDULED_STEPS WHERE sps_id = 'SPS1001') S;",
                                      output))
        << output;
    SampleDays days;
    std::istringstream(output) >> days.before >> days.day >> days.after;
    EXPECT_EQ(days.day.size(), 8u) << output;
    return days;
}

// The values of the keyword's elements in the response, joined by "+".
std::string Values(const std::string& response, const std::string& keyword)
{
    // The leading newline lets the first line match too, and matching "\n" + keyword + "=" finds
    // whole keywords only.
    const std::string lines = "\n" + response;
    const std::string wanted = "\n" + keyword + "=";
    std::string values;
    // Searching again from at + 1 finds each repeat. Two ScheduledProcedureStepID lines SPS1001
    // and SPS1004 give SPS1001+SPS1004.
    for (size_t at = lines.find(wanted); at != std::string::npos; at = lines.find(wanted, at + 1)) {
        const size_t start = at + wanted.size();
        values += (values.empty() ? "" : "+") + lines.substr(start, lines.find('\n', start) - start);
    }
    return values;
}

// The accession numbers of the responses, ascending, joined by ","; each with the IDs of its steps
// after a colon when they were asked for.
std::string Accessions(std::vector<std::string> responses)
{
    // Sorted by whole text, so the result doesn't depend on the order the server answered in.
    std::sort(responses.begin(), responses.end());
    std::string joined;
    for (const std::string& response : responses) {
        const std::string accession = Values(response, "AccessionNumber");
        const std::string steps = Values(response, "ScheduledProcedureStepID");
        // A response without an accession number shows as ?. Example:
        // A1001:SPS1001+SPS1004,A1002:SPS1002.
        joined += (joined.empty() ? "" : ",") + (accession.empty() ? "?" : accession) + (steps.empty() ? "" : ":" + steps);
    }
    return joined;
}

// A storescp known to the database as STORESCP, writing what it receives into its own folder.
class StoreScp {
public:
    // dir_ is declared before process_, so the folder exists when the command built from
    // dir_.Path() starts storescp.
    explicit StoreScp(unsigned short port)
        : port_(port),
          process_(std::string(STORESCP) + " -aet STORESCP -od " + dir_.Path() + " " + std::to_string(port))
    {
    }
    bool Listening()
    {
        // Waits for the port, then a C-ECHO called STORESCP, before any move is sent.
        return testsupport::AwaitListens(process_.Pid(), port_) &&
               testsupport::Run(std::string(ECHOSCU) + " -aec STORESCP 127.0.0.1 " + std::to_string(port_)).exitCode == 0;
    }
    // Reads every file storescp wrote as dataset bytes after the meta header; the multiset keeps
    // duplicates, so a file received twice counts twice.
    std::multiset<std::string> Received() const
    {
        std::multiset<std::string> datasets;
        for (const auto& entry : fs::directory_iterator(dir_.Path()))
            datasets.insert(DatasetBytes(entry.path().string()));
        return datasets;
    }

private:
    testsupport::TempDir dir_;
    unsigned short port_;
    testsupport::BackgroundProcess process_;
};

// movescu moves the study to STORESCP, which receives its files as they lie in the storage folder.
void ExpectStudyMovedWhole(const QueryServer& server, const std::string& storage, StoreScp& scp)
{
    ASSERT_TRUE(scp.Listening());
    // Moves study 1.2.826.0.1.1, whose files are a/1 and a/2 in WriteSampleFiles.
    const testsupport::ProcessResult moved = testsupport::Run(
        std::string(MOVESCU) + " -v -S -aet MOD1 -aec CORVANE -aem STORESCP" + server.Peer() +
        " -k QueryRetrieveLevel=STUDY -k StudyInstanceUID=1.2.826.0.1.1");
    EXPECT_EQ(moved.exitCode, 0) << moved.output;
    EXPECT_EQ(scp.Received(),
              (std::multiset<std::string>{DatasetBytes(storage + "/a/1.dcm"), DatasetBytes(storage + "/a/2.dcm")}))
        << moved.output;
}

// findscu's responses to a query file made by dump2dcm from the dump text, which may hold any bytes.
std::vector<std::string> FindByFile(const QueryServer& server, const std::string& dump, const std::string& model = "-S",
                                    const std::string& callingAE = "MOD1")
{
    // The model and calling AE go into findscu's options ahead of the peer.
    const testsupport::ProcessResult result = FindWithDump(server, "-v " + model + " -aet " + callingAE, dump);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return FindResponses(result.output);
}

// Keys in the character sets peers send them in, lists of UIDs in a C-FIND and a C-MOVE, and a key the
// server can't apply, against the key-match rows and the sample files.
void ExpectKeysAnsweredAsAsked(const QueryServer& server, const std::string& storage, StoreScp& scp)
{
    struct Case {
        const char* what;
        const char* characterSet;  // null: none sent
        const char* name;
        const char* study;
    } cases[] = {
        {"Latin-1", "ISO_IR 100", "M\xFCller*", "1.2.826.0.2.14"},
        {"no character set: Latin-1", nullptr, "M\xFCller*", "1.2.826.0.2.14"},
        {"Greek", "ISO_IR 126", "\xC1\xE8\xDE\xED\xE1*", "1.2.826.0.2.17"},
        {"UTF-8", "ISO_IR 192", "M\xC3\xBCller^Hans", "1.2.826.0.2.14"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A null character set sends no (0008,0005) element at all.
        const std::string charset = c.characterSet ? std::string("(0008,0005) CS [") + c.characterSet + "]\n" : "";
        // The empty StudyInstanceUID makes it a key that only asks for the study UID back.
        std::vector<std::string> r = FindByFile(
            server, charset + "(0008,0052) CS [STUDY]\n(0010,0010) PN [" + c.name + "]\n(0020,000d) UI []\n");
        ASSERT_EQ(r.size(), 1u);
        EXPECT_TRUE(Holds(r[0], std::string("StudyInstanceUID=") + c.study)) << r[0];
    }

    // The backslash separates a list of two UIDs, 1.2.826.0.1.1 and 1.2.826.0.1.3, each of one
    // study, hence two responses.
    std::vector<std::string> r =
        Find(server, "-S", {"QueryRetrieveLevel=STUDY", "StudyInstanceUID=1.2.826.0.1.1\\1.2.826.0.1.3"});
    EXPECT_EQ(r.size(), 2u);

    // A PatientID of 70000 characters, which the server answers with a refusal and no pending
    // responses.
    const testsupport::ProcessResult oversized =
        testsupport::Run(std::string(FINDSCU) + " -v -S -xe -aet MOD1 -aec CORVANE" + server.Peer() +
                         " -k QueryRetrieveLevel=STUDY -k PatientID=" + std::string(70000, 'A'));
    // Only the first 2000 characters of the output are shown on failure.
    EXPECT_NE(oversized.output.find("Received Final Find Response (Error: DataSetDoesNotMatchSOPClass)"),
              std::string::npos)
        << oversized.output.substr(0, 2000);
    EXPECT_TRUE(FindResponses(oversized.output).empty());

    ASSERT_TRUE(scp.Listening());
    // Quoted by Word because of the backslash between the two UIDs.
    const testsupport::ProcessResult moved = testsupport::Run(
        std::string(MOVESCU) + " -v -S -aet MOD1 -aec CORVANE -aem STORESCP" + server.Peer() +
        " -k QueryRetrieveLevel=STUDY -k " + Word("StudyInstanceUID=1.2.826.0.1.1\\1.2.826.0.1.3"));
    EXPECT_EQ(moved.exitCode, 0) << moved.output;
    // Study 1.2.826.0.1.1 brings a/1 and a/2, and 1.2.826.0.1.3 brings c/1; b/1 belongs to
    // neither.
    EXPECT_EQ(scp.Received(), (std::multiset<std::string>{DatasetBytes(storage + "/a/1.dcm"),
                                                          DatasetBytes(storage + "/a/2.dcm"),
                                                          DatasetBytes(storage + "/c/1.dcm")}))
        << moved.output;

    // A move key that can't be applied sends nothing rather than every file.
    const testsupport::ProcessResult refused = testsupport::Run(
        std::string(MOVESCU) + " -v -S -xe -aet MOD1 -aec CORVANE -aem STORESCP" + server.Peer() +
        " -k QueryRetrieveLevel=PATIENT -k PatientID=" + std::string(70000, 'A'));
    EXPECT_NE(refused.output.find("Move Response (Error: DataSetDoesNotMatchSOPClass)"), std::string::npos)
        << refused.output.substr(refused.output.size() - std::min<size_t>(refused.output.size(), 2000));
    // Still the three files of the earlier move: the refused move added none.
    EXPECT_EQ(scp.Received().size(), 3u);
}

enum class Db { SQLite, MariaDB };

// Gives each instantiated test its suffix, Sqlite or Mariadb.
std::string DbName(const testing::TestParamInfo<Db>& info)
{
    return info.param == Db::SQLite ? "Sqlite" : "Mariadb";
}

// The server on a fresh database of either kind holding the key-match rows and the sample files, with
// a storescp known to it as STORESCP.
class QueryServerOn : public testing::TestWithParam<Db> {
protected:
    void SetUp() override
    {
        // Passed to the database script: the server's port and the address of the STORESCP
        // application.
        const std::string options = "--set port=" + std::to_string(port_) + " --application STORESCP=127.0.0.1:" +
                                    std::to_string(scpPort_);
        if (GetParam() == Db::SQLite) {
            sqlite_.reset(new SqliteQueryDatabase(options));
            AddKeyMatchRows(sqlite_->Dal());
        } else {
            mariadb_.reset(new MariadbQueryDatabase(options));
            AddKeyMatchRows(mariadb_->Dal());
            // The server in the folder reads the MariaDB connection string from this ini file.
            std::ofstream(Folder() + "/corvane.ini") << "[DB]\nConnectionString=" << mariadb_->ConnectionString() << "\n";
        }
        WriteSampleFiles(Storage());
        server_.reset(new QueryServer(Folder(), port_));
        ASSERT_TRUE(server_->Listening()) << server_->Output();
    }

    // SetUp makes exactly one of the two databases, and this picks whichever it is.
    const std::string& Folder() const { return sqlite_ ? sqlite_->Folder() : mariadb_->Folder(); }
    std::string Storage() const { return Folder() + "/store"; }
    const QueryServer& Server() const { return *server_; }

    // Ports are picked when the fixture is built, before SetUp hands them to the script.
    const unsigned short port_ = testsupport::FreePort();
    const unsigned short scpPort_ = testsupport::FreePort();
    std::unique_ptr<SqliteQueryDatabase> sqlite_;
    std::unique_ptr<MariadbQueryDatabase> mariadb_;
    std::unique_ptr<QueryServer> server_;
};

// The study UIDs of the responses, ascending, the key-match rows' common prefix left out, joined by ";".
std::string Studies(std::vector<std::string> responses)
{
    // StudyInstanceUID=1.2.826.0.2.19 gives 19; a UID without the prefix is kept whole, after the
    // 17 characters of StudyInstanceUID=.
    const std::string prefix = "StudyInstanceUID=1.2.826.0.2.";
    std::vector<std::string> uids;
    for (const std::string& response : responses) {
        const size_t at = response.find("StudyInstanceUID=");
        if (at != std::string::npos)
            uids.push_back(response.compare(at, prefix.size(), prefix) == 0
                               ? response.substr(at + prefix.size(), response.find('\n', at) - at - prefix.size())
                               : response.substr(at + 17, response.find('\n', at) - at - 17));
    }
    // Sorted as strings, so 19 comes before 20 and the order is fixed.
    std::sort(uids.begin(), uids.end());
    std::string joined;
    for (const std::string& uid : uids)
        joined += (joined.empty() ? "" : ";") + uid;
    return joined;
}

}  // namespace

TEST(QueryServerOnSqlite, FindsAtEveryLevelFollowsASequenceAndMovesAStudy)
{
    const unsigned short port = testsupport::FreePort();
    const unsigned short scpPort = testsupport::FreePort();
    SqliteQueryDatabase db("--set port=" + std::to_string(port) + " --application STORESCP=127.0.0.1:" +
                           std::to_string(scpPort));
    // A site's image view that also names each instance's source images.
    db.Run("DROP VIEW CFIND_IMAGE_VIEW;"
           "CREATE VIEW CFIND_IMAGE_VIEW AS SELECT patient_id AS PatientID, study_instance_uid AS StudyInstanceUID,"
           " series_instance_uid AS SeriesInstanceUID, sop_instance_uid AS SOPInstanceUID,"
           " sop_class_uid AS SOPClassUID, id AS SourceImageSequence FROM DICOM_FILES;"
           "UPDATE DICOM_FILES SET patient_name = 'M\xC3\xBCller^Hans' WHERE patient_id = 'PID2';");
    WriteSampleFiles(db.Folder() + "/store");
    QueryServer server(db.Folder(), port);
    ASSERT_TRUE(server.Listening()) << server.Output();

    std::vector<std::string> r = Find(server, "-P", {"QueryRetrieveLevel=PATIENT", "PatientName=Smith*", "PatientID",
                                                     "NumberOfPatientRelatedStudies"});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(Holds(r[0], "PatientID=PID1") && Holds(r[0], "NumberOfPatientRelatedStudies=2")) << r[0];
    // PID1's name is ASCII, so the response carries no ISO_IR 192 character set.
    EXPECT_FALSE(Holds(r[0], "SpecificCharacterSet=ISO_IR 192")) << r[0];

    r = Find(server, "-S", {"QueryRetrieveLevel=STUDY", "StudyDate=20200101-20200131", "StudyInstanceUID",
                            "PatientName", "NumberOfStudyRelatedInstances"});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(Holds(r[0], "StudyInstanceUID=1.2.826.0.1.1") && Holds(r[0], "NumberOfStudyRelatedInstances=2")) << r[0];

    // -20191231 is a range open at its start: every date up to the end of 2019.
    r = Find(server, "-S", {"QueryRetrieveLevel=STUDY", "StudyDate=-20191231", "PatientName=M*"});
    ASSERT_EQ(r.size(), 1u);
    // The UTF-8 name comes back with ISO_IR 192 declared.
    EXPECT_TRUE(Holds(r[0], "PatientName=M\xC3\xBCller^Hans") && Holds(r[0], "SpecificCharacterSet=ISO_IR 192")) << r[0];

    r = Find(server, "-S", {"QueryRetrieveLevel=SERIES", "StudyInstanceUID=1.2.826.0.1.1", "SeriesInstanceUID",
                            "Modality", "NumberOfSeriesRelatedInstances"});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(Holds(r[0], "Modality=CT") && Holds(r[0], "NumberOfSeriesRelatedInstances=2")) << r[0];

    r = Find(server, "-S", {"QueryRetrieveLevel=IMAGE", "SeriesInstanceUID=1.2.826.0.1.1.1", "SOPInstanceUID",
                            "SourceImageSequence[0].ReferencedSOPInstanceUID"});
    ASSERT_EQ(r.size(), 2u);
    // Sorted so the expectations below see the two instances in a fixed order. Instance .2
    // references .1 and 1.2.826.0.9.9, while .1 does not reference itself.
    std::sort(r.begin(), r.end());
    EXPECT_FALSE(Holds(r[0], "ReferencedSOPInstanceUID=1.2.826.0.1.1.1.1")) << r[0];
    EXPECT_TRUE(Holds(r[1], "SOPInstanceUID=1.2.826.0.1.1.1.2") && Holds(r[1], "ReferencedSOPInstanceUID=1.2.826.0.1.1.1.1") &&
                Holds(r[1], "ReferencedSOPInstanceUID=1.2.826.0.9.9"))
        << r[1];

    // No worklist procedures on SQLite: no matches.
    EXPECT_TRUE(Find(server, "-W", {"PatientName", "ScheduledProcedureStepSequence[0].Modality"}).empty());

    // Started only now; its port was given to the database as STORESCP when it was made.
    StoreScp scp(scpPort);
    ExpectStudyMovedWhole(server, db.Folder() + "/store", scp);
}

TEST(QueryServerOnMariadb, WorklistWithItsStepsStudiesAndAMove)
{
    const unsigned short port = testsupport::FreePort();
    const unsigned short scpPort = testsupport::FreePort();
    MariadbQueryDatabase db("--set port=" + std::to_string(port) + " --application STORESCP=127.0.0.1:" +
                            std::to_string(scpPort));
    std::ofstream(db.Folder() + "/corvane.ini") << "[DB]\nConnectionString=" << db.ConnectionString() << "\n";
    WriteSampleFiles(db.Folder() + "/store");
    QueryServer server(db.Folder(), port);
    ASSERT_TRUE(server.Listening()) << server.Output();

    // Called as ANYMOD, which sees the two entries scheduled for any station but not the third.
    std::vector<std::string> r =
        Find(server, "-W",
             {"PatientName", "PatientID", "AccessionNumber", "ScheduledProcedureStepSequence[0].Modality",
              "ScheduledProcedureStepSequence[0].ScheduledProcedureStepID",
              "ScheduledProcedureStepSequence[0].ScheduledProcedureStepStartDate"},
             "ANYMOD");
    ASSERT_EQ(r.size(), 2u);
    std::sort(r.begin(), r.end());
    EXPECT_TRUE(Holds(r[0], "AccessionNumber=A1001") && Holds(r[0], "ScheduledProcedureStepID=SPS1001") &&
                Holds(r[0], "Modality=CT"))
        << r[0];
    EXPECT_FALSE(Holds(r[0], "SpecificCharacterSet=ISO_IR 192")) << r[0];
    EXPECT_TRUE(Holds(r[1], "PatientName=M\xC3\xBCller^Hans") && Holds(r[1], "SpecificCharacterSet=ISO_IR 192") &&
                Holds(r[1], "ScheduledProcedureStepID=SPS1002"))
        << r[1];

    // The third entry is scheduled for one station only.
    r = Find(server, "-W", {"PatientName=O'Brien*", "ScheduledProcedureStepSequence[0].ScheduledStationName"},
             "CTSCANNER");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(Holds(r[0], "ScheduledStationName=CT2")) << r[0];

    r = Find(server, "-S", {"QueryRetrieveLevel=STUDY", "PatientName=SMITH*", "StudyDate=20200201-",
                            "StudyInstanceUID", "ModalitiesInStudy"});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(Holds(r[0], "StudyInstanceUID=1.2.826.0.1.2") && Holds(r[0], "StudyDate=20200220") &&
                Holds(r[0], "ModalitiesInStudy=MR"))
        << r[0];

    // A study of two modalities, found by either and answered with both; its time to the microsecond.
    AddStudyKeyRows(db.Dal());
    // The list XA\CT matches the study by its CT; the answer lists both of the study's modalities.
    r = Find(server, "-S", {"QueryRetrieveLevel=STUDY", "ModalitiesInStudy=XA\\CT", "StudyTime=093015.123456",
                            "StudyInstanceUID"});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(Holds(r[0], "StudyInstanceUID=1.2.826.0.3.21") && Holds(r[0], "ModalitiesInStudy=CT\\MR") &&
                Holds(r[0], "StudyTime=093015.123456"))
        << r[0];

    StoreScp scp(scpPort);
    ExpectStudyMovedWhole(server, db.Folder() + "/store", scp);
}

TEST(QueryServerOnMariadb, WorklistAnswersOnlyStepsThatAgreeWithTheStepKeysAndOnlyTheAskedKeys)
{
    const unsigned short port = testsupport::FreePort();
    MariadbQueryDatabase db("--set port=" + std::to_string(port));
    std::ofstream(db.Folder() + "/corvane.ini") << "[DB]\nConnectionString=" << db.ConnectionString() << "\n";
    QueryServer server(db.Folder(), port);
    ASSERT_TRUE(server.Listening()) << server.Output();

    // Today: A1001 a CT step at 09:00 by Chase^Robert and A1002 an MR step at 10:30 by Foreman^Eric, both
    // for any station; A1003 a CT step by Chase^Robert on CTSCANNER; and here a second step of A1001 on
    // CTSCANNER by Perf^A.
    db.Run("INSERT INTO MWL_SCHEDULED_STEPS (requested_procedure, scheduled_station_ae, modality, start_datetime,"
           " performing_physician_name, sps_id) SELECT requested_procedure, 'CTSCANNER', 'CT',"
           " start_datetime + INTERVAL 8 HOUR, 'Perf^A', 'SPS1004' FROM MWL_SCHEDULED_STEPS WHERE sps_id = 'SPS1001';");
    const SampleDays today = ScheduledDays(db);
    const std::string step = "ScheduledProcedureStepSequence[0].";
    const std::string date = step + "ScheduledProcedureStepStartDate=";
    const std::string time = step + "ScheduledProcedureStepStartTime=";
    const std::string station = step + "ScheduledStationAETitle=";
    const std::string physician = step + "ScheduledPerformingPhysicianName=";
    const std::string stepIds = step + "ScheduledProcedureStepID";
    const std::string dateTime = step + "ScheduledProcedureStepStartDateTime=";
    const std::string year = today.day.substr(0, 4);
    // The years before and after the sample's year, for date-time keys that stop after the year.
    const std::string lastYear = std::to_string(std::stoi(year) - 1), nextYear = std::to_string(std::stoi(year) + 1);
    const std::string allSteps = "A1001:SPS1001+SPS1004,A1002:SPS1002,A1003:SPS1003";
    const struct {
        std::vector<std::string> keys;
        std::string expected;
        // ANYMOD sees only steps for any station. Modality=CT from it answers A1001 by SPS1001,
        // but not A1003, whose step is for CTSCANNER only.
        std::string callingAE = "ANYMOD";
    } cases[] = {
        {{step + "Modality=MR"}, "A1002"},
        {{step + "Modality=CT"}, "A1001"},
        {{step + "Modality=US"}, ""},
        {{date + "20200101-20200131"}, ""},
        {{date + today.day}, "A1001,A1002"},
        {{date + today.after + "-"}, ""},
        {{time + "0900"}, "A1001"},
        {{time + "10-11"}, "A1002"},
        {{time + "-0859"}, ""},
        {{date + today.day + "-" + today.day, time + "1000-1100"}, "A1002"},
        // from yesterday 08:00 to tomorrow 09:30
        {{date + today.before + "-" + today.after, time + "0800-0930"}, "A1001,A1002"},
        {{step + "Modality=MR", time + "0900"}, ""},
        // The station and the performing physician hold each step; the caller still sees only its own.
        {{station + "CTSCANNER", stepIds}, "A1001:SPS1004,A1003:SPS1003", "CTSCANNER"},
        {{station + "CT*", stepIds}, "A1001:SPS1004,A1003:SPS1003", "CTSCANNER"},
        {{station + "MR1\\CTSCANNER", stepIds}, "A1001:SPS1004,A1003:SPS1003", "CTSCANNER"},
        {{station + "ctscanner", stepIds}, "", "CTSCANNER"},
        {{station + "*", stepIds}, "A1001:SPS1001+SPS1004,A1002:SPS1002,A1003:SPS1003", "CTSCANNER"},
        {{station + "CTSCANNER", stepIds}, ""},
        {{physician + "perf^a", stepIds}, "A1001:SPS1004", "CTSCANNER"},
        {{physician + "CHASE^*", stepIds}, "A1001:SPS1001,A1003:SPS1003", "CTSCANNER"},
        {{physician + "Chase^Robert^^", stepIds}, "A1001:SPS1001"},
        {{physician + "Chase", stepIds}, ""},
        {{physician + "Foreman*", station + "CTSCANNER"}, "", "CTSCANNER"},
        // A start date-time holds each step by its date and time, asked for or not; it may stop after
        // its year or month.
        {{date + today.day, stepIds}, allSteps, "CTSCANNER"},
        {{dateTime + today.day + "000000-" + today.day + "235959", stepIds}, allSteps, "CTSCANNER"},
        {{dateTime + today.day + "1000-" + today.day + "1500", stepIds}, "A1002:SPS1002,A1003:SPS1003", "CTSCANNER"},
        {{dateTime + year, stepIds}, allSteps, "CTSCANNER"},
        {{dateTime + today.day.substr(0, 6), stepIds}, allSteps, "CTSCANNER"},
        {{dateTime + today.day + "-" + nextYear, stepIds}, allSteps, "CTSCANNER"},
        {{dateTime + lastYear, stepIds}, "", "CTSCANNER"},
        {{dateTime + "-" + lastYear, stepIds}, "", "CTSCANNER"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> keys = c.keys;
        // AccessionNumber is added to every case so Accessions has something to join.
        keys.push_back("AccessionNumber");
        EXPECT_EQ(Accessions(Find(server, "-W", keys, c.callingAE)), c.expected) << keys[0] << " from " << c.callingAE;
    }

    // A step sequence key without an item: every step with all its attributes.
    std::vector<std::string> whole = Find(server, "-W", {"AccessionNumber", "ScheduledProcedureStepSequence"}, "ANYMOD");
    std::sort(whole.begin(), whole.end());
    ASSERT_EQ(whole.size(), 2u);
    EXPECT_EQ(whole[0], "AccessionNumber=A1001\nScheduledProcedureStepSequence=\nModality=CT\nScheduledStationAETitle=\n"
                        "ScheduledProcedureStepStartDate=" + today.day +
                            "\nScheduledProcedureStepStartTime=090000\nScheduledPerformingPhysicianName=Chase^Robert\n"
                            "ScheduledProcedureStepDescription=CT head without contrast\nScheduledProcedureStepID=SPS1001\n"
                            "ScheduledStationName=CT1\nScheduledProcedureStepLocation=Room 1\n"
                            "ScheduledProcedureStepStatus=SCHEDULED\n");
    EXPECT_TRUE(Holds(whole[1], "ScheduledProcedureStepID=SPS1002") && Holds(whole[1], "ScheduledStationName=MR1"))
        << whole[1];

    // Each response holds only the asked keys. A1002's non-ASCII name puts SpecificCharacterSet
    // first in its text, which sorts it after A1001.
    std::vector<std::string> r = Find(server, "-W", {"AccessionNumber", "PatientName", step + "Modality"}, "ANYMOD");
    std::sort(r.begin(), r.end());
    EXPECT_EQ(r, (std::vector<std::string>{
                     "AccessionNumber=A1001\nPatientName=Doe^Jane\nScheduledProcedureStepSequence=\nModality=CT\n",
                     "SpecificCharacterSet=ISO_IR 192\nAccessionNumber=A1002\nPatientName=M\xC3\xBCller^Hans\n"
                     "ScheduledProcedureStepSequence=\nModality=MR\n"}));
}

// An entry whose names a RIS wrote with empty components in every group is found by the name, by the
// name as the entry holds it (which the server shortens first), in another form and by patterns; the
// requesting physician as the patient.
TEST(QueryServerOnMariadb, WorklistNamesAreTheSameNameByTheRuleForNames)
{
    const unsigned short port = testsupport::FreePort();
    MariadbQueryDatabase db("--set port=" + std::to_string(port));
    std::ofstream(db.Folder() + "/corvane.ini") << "[DB]\nConnectionString=" << db.ConnectionString() << "\n";
    QueryServer server(db.Folder(), port);
    ASSERT_TRUE(server.Listening()) << server.Output();

    // Each name as asked, and its stored form with ^^ ending each group.
    const std::string kato = "Kato^Ken=\xE5\x8A\xA0\xE8\x97\xA4^\xE5\x81\xA5";
    const std::string katoStored = "Kato^Ken^^=\xE5\x8A\xA0\xE8\x97\xA4^\xE5\x81\xA5^^";
    const std::string sato = "Sato^Aki=\xE4\xBD\x90\xE8\x97\xA4^\xE4\xBA\x9C\xE7\xB4\x80";
    const std::string satoStored = "Sato^Aki^^=\xE4\xBD\x90\xE8\x97\xA4^\xE4\xBA\x9C\xE7\xB4\x80^^";
    // The names go in as hex and are converted, so the columns get these exact bytes whatever
    // character set the client uses.
    db.Run("INSERT INTO MWL_REQUESTED_PROCEDURES (id, accession_number, patient_name, requesting_physician) VALUES "
           "(77, 'A77', CONVERT(X'" + HexOf(katoStored) + "' USING utf8mb4), CONVERT(X'" + HexOf(satoStored) +
           "' USING utf8mb4));"
           "INSERT INTO MWL_SCHEDULED_STEPS (requested_procedure, scheduled_station_ae, modality, sps_id) "
           "VALUES (77, '', 'CT', 'SPS77');");
    const struct {
        std::string key;
        const char* expected;
    } cases[] = {
        {"PatientName=" + kato, "A77"},
        {"PatientName=" + katoStored, "A77"},
        {"PatientName=KATO^KEN^=\xE5\x8A\xA0\xE8\x97\xA4^\xE5\x81\xA5^=", "A77"},
        {"PatientName=kato^*", "A77"},
        {"PatientName=*=\xE5\x8A\xA0\xE8\x97\xA4^\xE5\x81\xA5", "A77"},
        {"PatientName=Kato^Ken", ""},
        {"PatientName=" + sato, ""},
        {"RequestingPhysician=" + sato, "A77"},
        {"RequestingPhysician=" + satoStored, "A77"},
        {"RequestingPhysician=sato^aki^^=*", "A77"},
        {"RequestingPhysician=" + kato, ""},
    };
    // Every query declares ISO_IR 192, so the key bytes are read as UTF-8.
    for (const auto& c : cases)
        EXPECT_EQ(Accessions(Find(server, "-W", {"SpecificCharacterSet=ISO_IR 192", c.key, "AccessionNumber"}, "ANYMOD")),
                  c.expected)
            << c.key;
}

TEST(QueryServerOnSqlite, AeTitleCheckAcceptsOnlyKnownApplications)
{
    const unsigned short port = testsupport::FreePort();
    // The application title holds a quote, so the option is wrapped in double quotes for the
    // shell.
    SqliteQueryDatabase db("--set port=" + std::to_string(port) +
                           " --set check_ae_titles=1 --application \"O'KNOWN=127.0.0.1:4242\"");
    QueryServer server(db.Folder(), port);
    // Only the port is awaited: Listening's echo as MOD1 would be rejected, since MOD1 is not a
    // known application here.
    ASSERT_TRUE(testsupport::AwaitListens(server.Pid(), port)) << server.Output();
    const std::string echo = std::string(ECHOSCU) + " -aec CORVANE" + server.Peer() + " -aet ";
    bool accepted = false;
    // Up to 100 tries 100 ms apart, about ten seconds, for the server to accept the known title.
    for (int i = 0; i < 100 && !accepted; ++i) {
        accepted = testsupport::Run(echo + Word("O'KNOWN")).exitCode == 0;
        if (!accepted)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(accepted) << server.Output();
    // STRANGER is not among the applications, so the association must be rejected.
    const testsupport::ProcessResult unknown = testsupport::Run(echo + "STRANGER");
    EXPECT_NE(unknown.exitCode, 0);
    EXPECT_NE(unknown.output.find("Association Rejected"), std::string::npos) << unknown.output;
}

TEST_P(QueryServerOn, KeysAnsweredAsAsked)
{
    StoreScp scp(scpPort_);
    ExpectKeysAnsweredAsAsked(Server(), Storage(), scp);
    // The shared checks cover both databases; only MariaDB has a worklist.
    if (GetParam() != Db::MariaDB)
        return;
    // The worklist reads its keys in the request's character set as well.
    std::vector<std::string> r = FindByFile(
        Server(), "(0008,0005) CS [ISO_IR 100]\n(0010,0010) PN [M\xFCller*]\n(0010,0020) LO []\n", "-W", "ANYMOD");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(Holds(r[0], "PatientName=M\xC3\xBCller^Hans")) << r[0];
}

// Universal keys, names with trailing empty components, and dates and times that don't read, as a peer
// sends them: the studies each key finds, or the refusal that names the key.
TEST_P(QueryServerOn, KeysFollowTheMatchingRules)
{
    // The universal StudyInstanceUID key lists every study; 19 and 20 must be among them for the
    // cases below.
    const std::string all = Studies(Find(Server(), "-S", {"QueryRetrieveLevel=STUDY", "StudyInstanceUID"}));
    ASSERT_NE(all.find("19;20"), std::string::npos) << all;
    const struct {
        const char* key;
        std::string expected;
    } found[] = {
        {"AccessionNumber=*", all},  // 19 has none, 20 an empty one
        {"PatientName=*", all},
        {"AccessionNumber=A1?", "13;14;15;16;17;18"},
        {"PatientName=Roe^Ann", "19"},  // stored before names lost their trailing "^"
        {"PatientName=Roe^Ann^^^", "19"},
        {"PatientName=Poe^Al^^^", "20"},
        {"PatientName=Roe*", "19"},
        {"PatientName=doe^jane", "16"},  // names match without regard to case, exact ones too
        {"PatientName=DOE^JANE^", "16"},
        {"PatientName=doe^ja?e", "16"},
        {"PatientName=Doe^Jane", "16"},
        {"PatientName=rOE^aNN", "19"},
        {"StudyDate=2021.01.01", "11;12;13;14;15;16;17;18;19;20;21;22;23"},
        {"StudyDate=20210101-", "11;12;13;14;15;16;17;18;19;20;21;22;23"},
        {"StudyTime=1000-1000", "11;12;13;14;15;16;17;18;19;20;21;22;23"},
    };
    for (const auto& c : found)
        EXPECT_EQ(Studies(Find(Server(), "-S", {"QueryRetrieveLevel=STUDY", c.key, "StudyInstanceUID"})), c.expected)
            << c.key;

    // Dashes in a date, month 13, letters in a time, hour 25, and a lone dash: each is refused.
    const char* const refused[] = {"StudyDate=2024-01-01", "StudyDate=20241301", "StudyTime=abc", "StudyTime=2500",
                                   "StudyDate=-"};
    for (const char* key : refused) {
        const testsupport::ProcessResult result =
            testsupport::Run(std::string(FINDSCU) + " -d -S -aet MOD1 -aec CORVANE" + Server().Peer() +
                             " -k QueryRetrieveLevel=STUDY -k StudyInstanceUID -k " + Word(key));
        // -d shows the response's command with its Error Comment.
        const std::string name = std::string(key).substr(0, std::string(key).find('='));
        // A failure status, 0xc000, instead of any match.
        EXPECT_NE(result.output.find("DIMSE Status                  : 0xc000"), std::string::npos) << key;
        EXPECT_NE(result.output.find("(0000,0902) LO [" + name + ": not a"), std::string::npos) << key;
        EXPECT_TRUE(FindResponses(result.output).empty()) << key;
    }
    if (GetParam() != Db::MariaDB)
        return;

    // The worklist: a procedure without a name, another whose name was written with trailing "^".
    mariadb_->Run("UPDATE MWL_REQUESTED_PROCEDURES SET patient_name = NULL WHERE accession_number = 'A1002';"
                  "UPDATE MWL_REQUESTED_PROCEDURES SET patient_name = 'Doe^Jane^^^' WHERE accession_number = 'A1001'");
    const std::string step = "ScheduledProcedureStepSequence[0].";
    const std::string day = ScheduledDays(*mariadb_).day;
    const std::string dateTime = step + "ScheduledProcedureStepStartDateTime=" + day;
    const struct {
        std::string key;
        const char* expected;
    } worklist[] = {
        {"PatientName=*", "A1001,A1002"},
        {"PatientName=Doe^Jane", "A1001"},
        {"PatientName=doe^jane^^", "A1001"},
        {"PatientName=*Jane", "A1001"},
        {"AccessionNumber=*", "A1001,A1002"},
        // A1001's step starts at 09:00, A1002's at 10:30; a UTC offset is part of the value, not a range.
        {dateTime + "0900-0500", "A1001"},
        {dateTime + "0800-0500-" + day + "0959-0500", "A1001"},
        {dateTime + "1000+0100-", "A1002"},
    };
    for (const auto& c : worklist)
        EXPECT_EQ(Accessions(Find(Server(), "-W",
                                  {c.key, "AccessionNumber", step + "Modality=*", step + "ScheduledProcedureStepStartDate",
                                   step + "ScheduledProcedureStepStartTime"},
                                  "ANYMOD")),
                  c.expected)
            << c.key;
    // A step start date with dashes is refused by the name of that key.
    const testsupport::ProcessResult result =
        testsupport::Run(std::string(FINDSCU) + " -d -W -aet ANYMOD -aec CORVANE" + Server().Peer() + " -k " +
                         Word(step + "ScheduledProcedureStepStartDate=2024-01-01") + " -k AccessionNumber");
    EXPECT_NE(result.output.find("(0000,0902) LO [ScheduledProcedureStepStartDate: not a date"), std::string::npos);
    EXPECT_TRUE(FindResponses(result.output).empty());
}

// A move whose view lost its table after a move that worked (the view's columns read then are still at
// hand) is refused with the database's reason, never with the statement that failed.
TEST_P(QueryServerOn, AMoveWhoseViewLostItsTableIsRefusedWithTheDatabasesReason)
{
    StoreScp scp(scpPort_);
    // The first move works and reads the view's columns, which stay at hand for the next move.
    ExpectStudyMovedWhole(Server(), Storage(), scp);

    std::string why;
    if (GetParam() == Db::MariaDB) {
        // Renaming the table leaves cmove_study_view pointing at a table that is gone.
        mariadb_->Run("RENAME TABLE DICOM_FILES TO DICOM_FILES_AWAY;");
        why = "View '" + mariadb_->Name() + ".cmove_study_view' references invalid table(s)";
    } else {
        // Renamed the old way, which leaves the views naming the table.
        sqlite_->Run("PRAGMA legacy_alter_table = ON; ALTER TABLE DICOM_FILES RENAME TO DICOM_FILES_AWAY;");
        why = "SQL logic error. no such table: main.DICOM_FILES";
    }
    // -d shows the final response's command with its Error Comment.
    const testsupport::ProcessResult refused = testsupport::Run(
        std::string(MOVESCU) + " -d -S -aet MOD1 -aec CORVANE -aem STORESCP" + Server().Peer() +
        " -k QueryRetrieveLevel=STUDY -k StudyInstanceUID=1.2.826.0.1.1");
    EXPECT_NE(refused.output.find("DIMSE Status                  : 0xc000"), std::string::npos) << refused.output;
    // Only the first 64 characters are compared, since an LO value such as the Error Comment holds
    // at most 64.
    EXPECT_NE(refused.output.find("(0000,0902) LO [" + why.substr(0, 64)), std::string::npos) << refused.output;
    // The refusal must not carry the statement that failed.
    EXPECT_EQ(refused.output.find("sql command"), std::string::npos) << refused.output;
    // The full reason appears in the server's log, which may lag behind the reply, hence
    // Eventually.
    EXPECT_TRUE(testsupport::Eventually([&] { return Server().Output().find("C-MOVE failed: " + why) != std::string::npos; }))
        << Server().Output();
    // Still the two files of the first move: the refused move sent none.
    EXPECT_EQ(scp.Received().size(), 2u);
}

// Runs every QueryServerOn test once on SQLite and once on MariaDB.
INSTANTIATE_TEST_SUITE_P(Db, QueryServerOn, testing::Values(Db::SQLite, Db::MariaDB), DbName);
