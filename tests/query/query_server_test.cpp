#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <ctime>
#include <thread>

#include "key_match_cases.h"
#include "mariadb_query_database.h"
#include "query_server.h"
#include "sqlite_query_database.h"
#include "study_key_cases.h"

namespace fs = std::filesystem;

namespace {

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
    std::string command = std::string(FINDSCU) + " -v " + model + " -aet " + callingAE + " -aec CORVANE" + server.Peer();
    for (const std::string& key : keys)
        command += " -k " + Word(key);
    const testsupport::ProcessResult result = testsupport::Run(command);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return FindResponses(result.output);
}

bool Holds(const std::string& response, const std::string& line)
{
    return response.find(line + "\n") != std::string::npos;
}

// The day `offset` days from today, as YYYYMMDD: the worklist sample is scheduled for today.
std::string Day(int offset)
{
    std::time_t at = std::time(nullptr) + offset * 24 * 3600;
    std::tm local{};
    localtime_r(&at, &local);
    char text[9];
    std::strftime(text, sizeof text, "%Y%m%d", &local);
    return text;
}

// The accession numbers of the responses, ascending, joined by ",".
std::string Accessions(std::vector<std::string> responses)
{
    std::sort(responses.begin(), responses.end());
    std::string joined;
    for (const std::string& response : responses) {
        const size_t at = response.find("AccessionNumber=");
        joined += (joined.empty() ? "" : ",") +
                  (at == std::string::npos ? "?" : response.substr(at + 16, response.find('\n', at) - at - 16));
    }
    return joined;
}

// A storescp known to the database as STORESCP, writing what it receives into its own folder.
class StoreScp {
public:
    explicit StoreScp(unsigned short port)
        : port_(port),
          process_(std::string(STORESCP) + " -aet STORESCP -od " + dir_.Path() + " " + std::to_string(port))
    {
    }
    bool Listening()
    {
        for (int i = 0; i < 100; ++i) {
            if (testsupport::Run(std::string(ECHOSCU) + " -aec STORESCP 127.0.0.1 " + std::to_string(port_)).exitCode == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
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
    testsupport::TempDir dir;
    std::ofstream(dir.File("query.txt"), std::ios::binary) << dump;
    const testsupport::ProcessResult made =
        testsupport::Run("dump2dcm " + dir.File("query.txt") + " " + dir.File("query.dcm"));
    EXPECT_EQ(made.exitCode, 0) << made.output;
    const testsupport::ProcessResult result = testsupport::Run(std::string(FINDSCU) + " -v " + model + " -aet " + callingAE +
                                                               " -aec CORVANE" + server.Peer() + " " + dir.File("query.dcm"));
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
        const std::string charset = c.characterSet ? std::string("(0008,0005) CS [") + c.characterSet + "]\n" : "";
        std::vector<std::string> r = FindByFile(
            server, charset + "(0008,0052) CS [STUDY]\n(0010,0010) PN [" + c.name + "]\n(0020,000d) UI []\n");
        ASSERT_EQ(r.size(), 1u);
        EXPECT_TRUE(Holds(r[0], std::string("StudyInstanceUID=") + c.study)) << r[0];
    }

    std::vector<std::string> r =
        Find(server, "-S", {"QueryRetrieveLevel=STUDY", "StudyInstanceUID=1.2.826.0.1.1\\1.2.826.0.1.3"});
    EXPECT_EQ(r.size(), 2u);

    const testsupport::ProcessResult oversized =
        testsupport::Run(std::string(FINDSCU) + " -v -S -xe -aet MOD1 -aec CORVANE" + server.Peer() +
                         " -k QueryRetrieveLevel=STUDY -k PatientID=" + std::string(70000, 'A'));
    EXPECT_NE(oversized.output.find("Received Final Find Response (Error: DataSetDoesNotMatchSOPClass)"),
              std::string::npos)
        << oversized.output.substr(0, 2000);
    EXPECT_TRUE(FindResponses(oversized.output).empty());

    ASSERT_TRUE(scp.Listening());
    const testsupport::ProcessResult moved = testsupport::Run(
        std::string(MOVESCU) + " -v -S -aet MOD1 -aec CORVANE -aem STORESCP" + server.Peer() +
        " -k QueryRetrieveLevel=STUDY -k " + Word("StudyInstanceUID=1.2.826.0.1.1\\1.2.826.0.1.3"));
    EXPECT_EQ(moved.exitCode, 0) << moved.output;
    EXPECT_EQ(scp.Received(), (std::multiset<std::string>{DatasetBytes(storage + "/a/1.dcm"),
                                                          DatasetBytes(storage + "/a/2.dcm"),
                                                          DatasetBytes(storage + "/c/1.dcm")}))
        << moved.output;

    // A move key that can't be applied sends nothing rather than every file.
    const testsupport::ProcessResult refused = testsupport::Run(
        std::string(MOVESCU) + " -v -S -xe -aet MOD1 -aec CORVANE -aem STORESCP" + server.Peer() +
        " -k QueryRetrieveLevel=PATIENT -k PatientID=" + std::string(70000, 'A'));
    EXPECT_NE(refused.output.find("Failed: UnableToProcess"), std::string::npos) << refused.output.substr(0, 2000);
    EXPECT_EQ(scp.Received().size(), 3u);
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
    EXPECT_FALSE(Holds(r[0], "SpecificCharacterSet=ISO_IR 192")) << r[0];

    r = Find(server, "-S", {"QueryRetrieveLevel=STUDY", "StudyDate=20200101-20200131", "StudyInstanceUID",
                            "PatientName", "NumberOfStudyRelatedInstances"});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(Holds(r[0], "StudyInstanceUID=1.2.826.0.1.1") && Holds(r[0], "NumberOfStudyRelatedInstances=2")) << r[0];

    r = Find(server, "-S", {"QueryRetrieveLevel=STUDY", "StudyDate=-20191231", "PatientName=M*"});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(Holds(r[0], "PatientName=M\xC3\xBCller^Hans") && Holds(r[0], "SpecificCharacterSet=ISO_IR 192")) << r[0];

    r = Find(server, "-S", {"QueryRetrieveLevel=SERIES", "StudyInstanceUID=1.2.826.0.1.1", "SeriesInstanceUID",
                            "Modality", "NumberOfSeriesRelatedInstances"});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(Holds(r[0], "Modality=CT") && Holds(r[0], "NumberOfSeriesRelatedInstances=2")) << r[0];

    r = Find(server, "-S", {"QueryRetrieveLevel=IMAGE", "SeriesInstanceUID=1.2.826.0.1.1.1", "SOPInstanceUID",
                            "SourceImageSequence[0].ReferencedSOPInstanceUID"});
    ASSERT_EQ(r.size(), 2u);
    std::sort(r.begin(), r.end());
    EXPECT_FALSE(Holds(r[0], "ReferencedSOPInstanceUID=1.2.826.0.1.1.1.1")) << r[0];
    EXPECT_TRUE(Holds(r[1], "SOPInstanceUID=1.2.826.0.1.1.1.2") && Holds(r[1], "ReferencedSOPInstanceUID=1.2.826.0.1.1.1.1") &&
                Holds(r[1], "ReferencedSOPInstanceUID=1.2.826.0.9.9"))
        << r[1];

    // No worklist procedures on SQLite: no matches.
    EXPECT_TRUE(Find(server, "-W", {"PatientName", "ScheduledProcedureStepSequence[0].Modality"}).empty());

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

    // Today: A1001 a CT step at 09:00, A1002 an MR step at 10:30, both for any station.
    const std::string step = "ScheduledProcedureStepSequence[0].";
    const std::string date = step + "ScheduledProcedureStepStartDate=";
    const std::string time = step + "ScheduledProcedureStepStartTime=";
    const struct {
        std::vector<std::string> keys;
        std::string expected;
    } cases[] = {
        {{step + "Modality=MR"}, "A1002"},
        {{step + "Modality=CT"}, "A1001"},
        {{step + "Modality=US"}, ""},
        {{date + "20200101-20200131"}, ""},
        {{date + Day(0)}, "A1001,A1002"},
        {{date + Day(1) + "-"}, ""},
        {{time + "0900"}, "A1001"},
        {{time + "10-11"}, "A1002"},
        {{time + "-0859"}, ""},
        {{date + Day(0) + "-" + Day(0), time + "1000-1100"}, "A1002"},
        // from yesterday 08:00 to tomorrow 09:30
        {{date + Day(-1) + "-" + Day(1), time + "0800-0930"}, "A1001,A1002"},
        {{step + "Modality=MR", time + "0900"}, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> keys = c.keys;
        keys.push_back("AccessionNumber");
        EXPECT_EQ(Accessions(Find(server, "-W", keys, "ANYMOD")), c.expected) << keys[0];
    }

    std::vector<std::string> r = Find(server, "-W", {"AccessionNumber", "PatientName", step + "Modality"}, "ANYMOD");
    std::sort(r.begin(), r.end());
    EXPECT_EQ(r, (std::vector<std::string>{
                     "AccessionNumber=A1001\nPatientName=Doe^Jane\nScheduledProcedureStepSequence=\nModality=CT\n",
                     "SpecificCharacterSet=ISO_IR 192\nAccessionNumber=A1002\nPatientName=M\xC3\xBCller^Hans\n"
                     "ScheduledProcedureStepSequence=\nModality=MR\n"}));
}

TEST(QueryServerOnSqlite, AeTitleCheckAcceptsOnlyKnownApplications)
{
    const unsigned short port = testsupport::FreePort();
    SqliteQueryDatabase db("--set port=" + std::to_string(port) +
                           " --set check_ae_titles=1 --application \"O'KNOWN=127.0.0.1:4242\"");
    QueryServer server(db.Folder(), port);
    const std::string echo = std::string(ECHOSCU) + " -aec CORVANE" + server.Peer() + " -aet ";
    bool accepted = false;
    for (int i = 0; i < 100 && !accepted; ++i) {
        accepted = testsupport::Run(echo + Word("O'KNOWN")).exitCode == 0;
        if (!accepted)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(accepted) << server.Output();
    const testsupport::ProcessResult unknown = testsupport::Run(echo + "STRANGER");
    EXPECT_NE(unknown.exitCode, 0);
    EXPECT_NE(unknown.output.find("Association Rejected"), std::string::npos) << unknown.output;
}

TEST(QueryServerOnSqlite, KeysAnsweredAsAsked)
{
    const unsigned short port = testsupport::FreePort();
    const unsigned short scpPort = testsupport::FreePort();
    SqliteQueryDatabase db("--set port=" + std::to_string(port) + " --application STORESCP=127.0.0.1:" +
                           std::to_string(scpPort));
    AddKeyMatchRows(db.Dal());
    WriteSampleFiles(db.Folder() + "/store");
    QueryServer server(db.Folder(), port);
    ASSERT_TRUE(server.Listening()) << server.Output();
    StoreScp scp(scpPort);
    ExpectKeysAnsweredAsAsked(server, db.Folder() + "/store", scp);
}

TEST(QueryServerOnMariadb, KeysAnsweredAsAsked)
{
    const unsigned short port = testsupport::FreePort();
    const unsigned short scpPort = testsupport::FreePort();
    MariadbQueryDatabase db("--set port=" + std::to_string(port) + " --application STORESCP=127.0.0.1:" +
                            std::to_string(scpPort));
    AddKeyMatchRows(db.Dal());
    std::ofstream(db.Folder() + "/corvane.ini") << "[DB]\nConnectionString=" << db.ConnectionString() << "\n";
    WriteSampleFiles(db.Folder() + "/store");
    QueryServer server(db.Folder(), port);
    ASSERT_TRUE(server.Listening()) << server.Output();
    StoreScp scp(scpPort);
    ExpectKeysAnsweredAsAsked(server, db.Folder() + "/store", scp);

    // The worklist reads its keys in the request's character set as well.
    std::vector<std::string> r = FindByFile(
        server, "(0008,0005) CS [ISO_IR 100]\n(0010,0010) PN [M\xFCller*]\n(0010,0020) LO []\n", "-W", "ANYMOD");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(Holds(r[0], "PatientName=M\xC3\xBCller^Hans")) << r[0];
}
