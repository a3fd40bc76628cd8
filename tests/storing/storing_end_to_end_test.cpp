#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include "query_server.h"
#include "site_values.h"
#include "storing_server.h"
#include "support/person_name_cases.h"

namespace {

namespace fs = std::filesystem;
using storingtest::Holder;
using storingtest::Running;
using storingtest::StoringServer;
using storingtest::WriteImage;

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string SopInstanceOf(const std::string& path)
{
    DcmFileFormat file;
    OFString uid;
    if (file.loadFile(path.c_str()).good())
        file.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, uid);
    return uid.c_str();
}

testsupport::TestImage Image(const std::string& instance)
{
    testsupport::TestImage image;
    image.sopInstanceUID = "1.2.826.0.1.3680043.9.7777." + instance;
    image.studyInstanceUID = "1.2.826.0.1.3680043.9.7777.1";
    image.seriesInstanceUID = "1.2.826.0.1.3680043.9.7777.1.1";
    return image;
}

// Writes the images as files and answers what each of the senders sends: every image, in the same
// order, so that each instance arrives from all of them at once.
std::vector<std::string> SameInstancesFromEverySender(const StoringServer& server,
                                                      const std::vector<testsupport::TestImage>& images, int senders)
{
    std::vector<std::string> sends;
    for (const testsupport::TestImage& image : images) {
        const std::string file = server.File("same" + image.sopInstanceUID + ".dcm");
        WriteImage(file, image);
        sends.insert(sends.end(), senders, file);
    }
    return sends;
}

// A getDicomStorageLocation of the test's own that answers what TEST_ANSWER holds.
void AnswerFromTable(StoringServer& server, int status, const std::string& path)
{
    server.Database().Run(
        "DROP PROCEDURE getDicomStorageLocation;\n"
        "CREATE TABLE IF NOT EXISTS TEST_ANSWER (answer_status INT, answer_path VARCHAR(512));\n"
        "DELETE FROM TEST_ANSWER;\n"
        "INSERT INTO TEST_ANSWER VALUES (" + std::to_string(status) + ", '" + path + "');\n"
        "DELIMITER //\n"
        "CREATE PROCEDURE getDicomStorageLocation(IN aeTitle VARCHAR(128), IN accessionNumber VARCHAR(128),"
        " IN MrN VARCHAR(128), IN patientName VARCHAR(128), IN patientSex VARCHAR(128),"
        " IN patientBirthdate DATETIME, IN StudyDate DATETIME, IN studyUID VARCHAR(128), IN seriesUID VARCHAR(128),"
        " OUT imageID BIGINT, OUT filepath VARCHAR(512), OUT Status INT)\n"
        "BEGIN SET imageID = 5; SELECT answer_status, answer_path INTO Status, filepath FROM TEST_ANSWER LIMIT 1; END //\n"
        "DELIMITER ;\n");
}

// The database refuses the row of an instance whose patient's sex is X.
void RefuseRowsOfSexX(StoringServer& server)
{
    server.Database().Run("DELIMITER //\n"
                          "CREATE TRIGGER refuse_for_test BEFORE INSERT ON DICOM_FILES FOR EACH ROW\n"
                          "BEGIN IF NEW.patient_sex = 'X' THEN\n"
                          " SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused for the test'; END IF; END //\n"
                          "DELIMITER ;\n");
}

// The response statuses the server sent, as its log shows them: how many were a success, and the first
// line of one that was not (empty when none).
struct SentStatuses {
    int successes = 0;
    std::string firstFailure;
};
SentStatuses StatusesSent(const std::string& output)
{
    SentStatuses sent;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (line.find("(0000,0900) US 0 ") == 0)
            ++sent.successes;
        else if (line.find("(0000,0900) US ") == 0 && sent.firstFailure.empty())
            sent.firstFailure = line;
    }
    return sent;
}

// A worker's log lines may leave a moment after its answer: wait for the line, not for a time.
bool Logged(const StoringServer& server, const std::string& text, int times = 1)
{
    return testsupport::Eventually([&] { return testsupport::Count(server.Output(), text) >= times; }, 30000);
}

// The first line of the text that holds `part`; empty when none does.
std::string LineWith(const std::string& text, const std::string& part)
{
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.find(part) != std::string::npos)
            return line;
    }
    return std::string();
}

TEST(StoringEndToEnd, FiveHundredInstancesFromFourSendersEachAtItsPathWithOneRow)
{
    StoringServer server;
    std::vector<std::string> files;
    for (int i = 0; i < 500; ++i) {
        testsupport::TestImage image = Image(std::to_string(1000 + i));
        image.seriesInstanceUID += "." + std::to_string(i % 5);
        if (i % 50 == 0)
            image.rows = image.columns = 256;  // larger than what is read whole
        else if (i % 50 == 1)
            image.rows = image.columns = 64;  // read whole, its pixel data longer than what is kept
        files.push_back(server.File("in" + std::to_string(i) + ".dcm"));
        WriteImage(files.back(), image);
    }
    ASSERT_TRUE(server.Start()) << server.Output();
    // Four senders at once: their transactions must not stand in each other's way.
    server.Store(files, 4);

    const std::vector<std::string> rows =
        server.Query("SELECT sop_instance_uid, rel_path, study_date_time FROM DICOM_FILES");
    ASSERT_EQ(500u, rows.size()) << server.Output().substr(0, 4000);
    std::set<std::string> instances;
    for (const std::string& row : rows) {
        std::istringstream fields(row);
        std::string uid, path, studyDate;
        std::getline(fields, uid, '\t');
        std::getline(fields, path, '\t');
        std::getline(fields, studyDate, '\t');
        instances.insert(uid);
        EXPECT_EQ(0u, path.find(server.Storage() + "/")) << path;
        EXPECT_EQ(uid, SopInstanceOf(path)) << path;
        EXPECT_EQ("2024-03-15 00:00:00.000000", studyDate);
    }
    EXPECT_EQ(500u, instances.size());
    EXPECT_TRUE(server.Rejects().empty());
    // Reading the identifiers of a file is no cause for a warning.
    EXPECT_EQ(std::string::npos, server.Output().find("\tWARNING\t"));
}

TEST(StoringEndToEnd, SecondCopyReplacesTheRowAndTheOlderFileStays)
{
    StoringServer server;
    const std::string first = server.File("first.dcm");
    const std::string second = server.File("second.dcm");
    testsupport::TestImage image = Image("1");
    image.patientName = "M\xFCller^Hans";
    WriteImage(first, image, "ISO_IR 100");
    image.rows = 8;  // another copy of the same instance
    WriteImage(second, image, "ISO_IR 100");
    ASSERT_TRUE(server.Start()) << server.Output();

    server.Store({first});
    const std::vector<std::string> before = server.Query("SELECT rel_path FROM DICOM_FILES");
    ASSERT_EQ(1u, before.size()) << server.Output();
    server.Store({second});
    const std::vector<std::string> after =
        server.Query("SELECT rel_path, HEX(patient_name) FROM DICOM_FILES");
    ASSERT_EQ(1u, after.size()) << server.Output();
    const std::string newPath = after[0].substr(0, after[0].find('\t'));
    EXPECT_NE(before[0], newPath);
    // "Müller^Hans" in UTF-8.
    EXPECT_EQ("4DC3BC6C6C65725E48616E73", after[0].substr(after[0].find('\t') + 1));
    EXPECT_TRUE(fs::exists(before[0]));
    EXPECT_TRUE(fs::exists(newPath));
    EXPECT_TRUE(Logged(server, "An older version of this DICOM Instance exists in: " + before[0] + ", New file: " +
                                   newPath))
        << server.Output();
}

TEST(StoringEndToEnd, SendersOfTheSameNewInstancesAtOnceLeaveOneRowEachAndEveryFile)
{
    const int kInstances = 100;
    const int kSenders = 4;
    StoringServer server;
    std::vector<testsupport::TestImage> images;
    for (int i = 0; i < kInstances; ++i)
        images.push_back(Image("7" + std::to_string(i)));
    const std::vector<std::string> sends = SameInstancesFromEverySender(server, images, kSenders);
    ASSERT_TRUE(server.Start()) << server.Output();
    server.Store(sends, kSenders);

    const std::vector<std::string> rows = server.Query("SELECT sop_instance_uid, rel_path FROM DICOM_FILES");
    std::set<std::string> instances, registered;
    for (const std::string& row : rows) {
        instances.insert(row.substr(0, row.find('\t')));
        registered.insert(row.substr(row.find('\t') + 1));
    }
    EXPECT_EQ(size_t(kInstances), rows.size());
    EXPECT_EQ(size_t(kInstances), instances.size());
    // Every copy without the row is named by a WARNING of its own.
    EXPECT_TRUE(Logged(server, "\tWARNING\tAn older version of this DICOM Instance exists in: ",
                       kInstances * (kSenders - 1)))
        << testsupport::Count(server.Output(), "\tWARNING\tAn older version of this DICOM Instance exists in: ");
    const std::string output = server.Output();
    EXPECT_TRUE(server.Rejects().empty()) << LineWith(output, "\tERROR\t");
    // Nothing a sender was told "stored" is gone: every copy is on disk, the one with the row or one
    // that a WARNING names as the older version.
    size_t stored = 0;
    for (const auto& entry : fs::recursive_directory_iterator(server.Storage())) {
        if (!entry.is_regular_file())
            continue;
        ++stored;
        const std::string path = entry.path().string();
        if (!registered.count(path)) {
            EXPECT_NE(std::string::npos, output.find("An older version of this DICOM Instance exists in: " + path +
                                                     ", New file: "))
                << path;
        }
    }
    EXPECT_EQ(size_t(kInstances * kSenders), stored);
    // A sender that lost the race for the first row is no database error.
    const servertest::LoggedEvent event = server.NextPluginEvent(200);
    EXPECT_EQ(0u, event.id) << event.text;
}

// A row that holds the name with empty components at its ends (written by an earlier version or by
// other software) is the same instance as a copy sent again, however many it has and in whichever
// group: the copy replaces it at once, and it is answered once. So is a row whose name holds a
// backslash (a name is one value) or a control character after its empty components.
TEST(StoringEndToEnd, ARowWithEmptyNameComponentsIsReplacedByTheCopySentAgain)
{
    const struct {
        const char* instance;
        const char* stored;  // as the earlier row holds it
        const char* sent;
        const char* key;     // the name as the row now holds it, and the query's key
    } cases[] = {
        {"60", "Conc^Test^^", "Conc^Test^^", "Conc^Test"},
        {"61", "Smith^Ann^^^^", "Smith^Ann", "Smith^Ann"},
        {"62", "Kato^Ken^^=\xE5\x8A\xA0\xE8\x97\xA4^\xE5\x81\xA5^^", "Kato^Ken=\xE5\x8A\xA0\xE8\x97\xA4^\xE5\x81\xA5",
         "Kato^Ken=\xE5\x8A\xA0\xE8\x97\xA4^\xE5\x81\xA5"},
        {"63", "A^^\n", "A^^\n", "A^^\n"},
        {"64", "Doe^Jane^^\\Roe^^", "Doe^Jane^^\\Roe^^", "Doe^Jane^^\\Roe"},
    };
    StoringServer server;
    std::vector<std::string> files;
    for (const auto& c : cases) {
        testsupport::TestImage image = Image(c.instance);
        image.patientName = c.sent;
        files.push_back(server.File(std::string("again") + c.instance + ".dcm"));
        WriteImage(files.back(), image, "ISO_IR 192");
    }
    ASSERT_TRUE(server.Start()) << server.Output();
    for (size_t i = 0; i < files.size(); ++i) {
        const auto& c = cases[i];
        const testsupport::TestImage image = Image(c.instance);
        server.Database().Run("INSERT INTO DICOM_FILES (patient_name, patient_id, study_instance_uid, "
                              "series_instance_uid, sop_class_uid, sop_instance_uid, rel_path) VALUES (CONVERT(X'" +
                              HexOf(c.stored) + "' USING utf8mb4), '" + image.patientID + "', '" + image.studyInstanceUID +
                              "', '" + image.seriesInstanceUID + "', '" + image.sopClassUID + "', '" +
                              image.sopInstanceUID + "', '/earlier/copy" + c.instance + ".dcm');");

        server.Store({files[i]});
        const std::vector<std::string> rows = server.Query("SELECT HEX(patient_name), rel_path FROM DICOM_FILES "
                                                          "WHERE sop_instance_uid = '" + image.sopInstanceUID + "'");
        ASSERT_EQ(1u, rows.size()) << c.stored << "\n" << server.Output();
        EXPECT_EQ(HexOf(c.key), rows[0].substr(0, rows[0].find('\t')));
        EXPECT_TRUE(Logged(server, "An older version of this DICOM Instance exists in: /earlier/copy" +
                                       std::string(c.instance) + ".dcm, New file: " +
                                       rows[0].substr(rows[0].find('\t') + 1)))
            << server.Output();
        for (const char* level : {"STUDY", "IMAGE"}) {
            const testsupport::ProcessResult found = testsupport::Run(
                std::string(FINDSCU) + " -v -S -aet MOD1 -aec CORVANE 127.0.0.1 " + std::to_string(server.Port()) +
                " -k SpecificCharacterSet=ISO_IR\\ 192 -k QueryRetrieveLevel=" + level + " -k 'PatientName=" + c.key +
                "' -k StudyInstanceUID=" + image.studyInstanceUID + " -k SOPInstanceUID" +
                (std::string(level) == "IMAGE" ? "=" + image.sopInstanceUID : std::string()));
            EXPECT_EQ(0, found.exitCode) << found.output;
            EXPECT_EQ(1u, FindResponses(found.output).size()) << c.stored << " " << level << "\n" << found.output;
        }
    }
    // None of them waited for the retry bound.
    EXPECT_EQ(0u, server.NextPluginEvent(200).id) << server.Output();
}

// Emergency and anonymised patients: an empty patient name and ID is equal to another empty one, so
// an instance keeps one row however often, and by however many senders at once, it is sent.
TEST(StoringEndToEnd, AnInstanceWithoutPatientNameOrIdKeepsOneRow)
{
    const int kInstances = 20;
    const int kSenders = 8;
    StoringServer server;
    auto anonymous = [](const std::string& instance) {
        testsupport::TestImage image = Image(instance);
        image.patientName.clear();
        image.patientID.clear();
        return image;
    };
    const std::string again = server.File("again.dcm");
    WriteImage(again, anonymous("90"));
    std::vector<testsupport::TestImage> images;
    for (int i = 0; i < kInstances; ++i)
        images.push_back(anonymous("91" + std::to_string(i)));
    const std::vector<std::string> sends = SameInstancesFromEverySender(server, images, kSenders);
    ASSERT_TRUE(server.Start()) << server.Output();

    for (int i = 0; i < 3; ++i)
        server.Store({again});
    EXPECT_EQ(std::vector<std::string>{"NULL\tNULL\t1"},
              server.Query("SELECT patient_name, patient_id, COUNT(*) FROM DICOM_FILES GROUP BY sop_instance_uid"));
    server.Store(sends, kSenders);
    const std::vector<std::string> perInstance = server.Query(
        "SELECT COUNT(*) FROM DICOM_FILES GROUP BY sop_instance_uid HAVING COUNT(*) > 1 "
        "UNION ALL SELECT CONCAT('instances ', COUNT(DISTINCT sop_instance_uid), ', rows ', COUNT(*)) "
        "FROM DICOM_FILES");
    EXPECT_EQ(std::vector<std::string>{"instances 21, rows 21"}, perInstance);
    EXPECT_TRUE(server.Rejects().empty()) << LineWith(server.Output(), "\tERROR\t");
}

// The files table held while 16 senders store the same new instances: when it is let go, they all meet
// at once in deadlocks and duplicate rows. Each meeting runs again after a pause, and every sender is
// told its file is stored.
TEST(StoringEndToEnd, SendersThatMeetOnAHeldTableAreAllStored)
{
    const int kInstances = 100;
    const int kSenders = 16;
    StoringServer server;
    std::vector<testsupport::TestImage> images;
    for (int i = 0; i < kInstances; ++i)
        images.push_back(Image("6" + std::to_string(i)));
    const std::vector<std::string> sends = SameInstancesFromEverySender(server, images, kSenders);
    ASSERT_TRUE(server.Start()) << server.Output();

    {
        Holder held(server, "LOCK TABLES DICOM_FILES WRITE; SELECT SLEEP(2); UNLOCK TABLES;",
                    Running("SELECT SLEEP(2)"));
        server.Store(sends, kSenders);
    }
    EXPECT_EQ(std::vector<std::string>{"100\t100"},
              server.Query("SELECT COUNT(*), COUNT(DISTINCT sop_instance_uid) FROM DICOM_FILES"));
    const std::string output = server.Output();
    EXPECT_TRUE(server.Rejects().empty()) << LineWith(output, "\tERROR\t");
    const SentStatuses sent = StatusesSent(output);
    EXPECT_EQ(kInstances * kSenders, sent.successes);
    EXPECT_EQ(std::string(), sent.firstFailure);
    const servertest::LoggedEvent event = server.NextPluginEvent(200);
    EXPECT_EQ(0u, event.id) << event.text;
}

// A deadlock of the registration with another transaction: the insert of a row locks two rows in
// the order opposite to the other's, and the database undoes the insert, the lighter side. The
// registration runs again after a pause, and the file is stored. User locks tell each side where the
// other stands.
TEST(StoringEndToEnd, ARegistrationUndoneInADeadlockRunsAgain)
{
    StoringServer server;
    server.Database().Run(
        "CREATE TABLE pair (id INT PRIMARY KEY, n INT NOT NULL); INSERT INTO pair VALUES (1, 0), (2, 0);\n"
        // Not empty: rows written into an empty table weigh as one.
        "CREATE TABLE heavy (id INT PRIMARY KEY); INSERT INTO heavy VALUES (0);\n"
        "DELIMITER //\n"
        "CREATE TRIGGER lock_one_then_two BEFORE INSERT ON DICOM_FILES FOR EACH ROW\n"
        "BEGIN UPDATE pair SET n = n + 1 WHERE id = 1; DO GET_LOCK('registration holds one', 0);\n"
        " UPDATE pair SET n = n + 1 WHERE id = 2; END //\n"
        "CREATE PROCEDURE wait_until_registration_holds_one()\n"
        "BEGIN WHILE IS_USED_LOCK('registration holds one') IS NULL DO DO SLEEP(0.02); END WHILE; END //\n"
        "DELIMITER ;\n");
    const std::string file = server.File("deadlocked.dcm");
    WriteImage(file, Image("4"));
    ASSERT_TRUE(server.Start(false)) << server.Output();
    {
        // Row 2 first, then row 1 once the registration holds row 1 and waits for row 2. Many rows
        // written make this side the heavier one, never the one undone: its client must succeed.
        Holder other(server,
                     "BEGIN; INSERT INTO heavy SELECT seq FROM seq_1_to_500; UPDATE pair SET n = n + 1 WHERE id = 2;"
                     " DO GET_LOCK('other holds two', 0); CALL wait_until_registration_holds_one();"
                     " UPDATE pair SET n = n + 1 WHERE id = 1; COMMIT;",
                     "SELECT IS_USED_LOCK('other holds two') IS NOT NULL");
        server.Store({file});
    }
    const std::string output = server.Output();
    EXPECT_TRUE(server.Rejects().empty()) << LineWith(output, "\tERROR\t");
    EXPECT_EQ(1, StatusesSent(output).successes) << StatusesSent(output).firstFailure;
    EXPECT_EQ(std::vector<std::string>{"1.2.826.0.1.3680043.9.7777.4"},
              server.Query("SELECT sop_instance_uid FROM DICOM_FILES"));
    // Each side's updates count once: the undone insert's are gone.
    EXPECT_EQ(std::vector<std::string>{"2\t2"}, server.Query("SELECT MIN(n), MAX(n) FROM pair"));
    EXPECT_EQ(std::string(), LineWith(output, "event 104"));
}

// Contention that outlasts the bound: the file is refused and goes to the rejects, with the reason in
// an ERROR line, and the row of the earlier copy stays.
TEST(StoringEndToEnd, ContentionBeyondTheBoundRefusesTheFile)
{
    StoringServer server;
    std::ofstream(server.File("corvane.ini"))
        << "[DB]\nConnectionString=" << server.Database().ConnectionString()
        << ";INITSTMT=SET SESSION innodb_lock_wait_timeout=1\nConflictRetrySeconds=2\n";
    const std::string first = server.File("first.dcm");
    const std::string second = server.File("second.dcm");
    WriteImage(first, Image("5"));
    WriteImage(second, Image("5"));
    ASSERT_TRUE(server.Start(false)) << server.Output();
    server.Store({first});
    const std::vector<std::string> before = server.Query("SELECT rel_path FROM DICOM_FILES");
    ASSERT_EQ(1u, before.size()) << server.Output();

    {
        Holder held(server, "BEGIN; SELECT id FROM DICOM_FILES FOR UPDATE; SELECT SLEEP(6); ROLLBACK;",
                    Running("SELECT SLEEP(6)"));
        server.Store({second});
    }
    const std::string output = server.Output();
    EXPECT_EQ(0u, StatusesSent(output).firstFailure.find("(0000,0900) US 49152 ")) << output;
    ASSERT_EQ(1u, server.Rejects().size()) << output;
    EXPECT_EQ("1.2.826.0.1.3680043.9.7777.5", SopInstanceOf(server.Rejects()[0]));
    EXPECT_EQ(before, server.Query("SELECT rel_path FROM DICOM_FILES"));
    const std::string error = LineWith(output, "event 124: Processing of file: ");
    EXPECT_NE(std::string::npos, error.find("\tERROR\t")) << output;
    EXPECT_NE(std::string::npos, error.find("The instance 1.2.826.0.1.3680043.9.7777.5 could not take its row in 2 s: "
                                            "contention with other senders: [HY000]"))
        << error;
}

TEST(StoringEndToEnd, RefusedLocationsLeaveTheFileToTheRejects)
{
    StoringServer server;
    ASSERT_TRUE(server.Start()) << server.Output();
    const struct {
        int status;
        std::string path;
        std::string line;
    } cases[] = {
        {7, server.Storage() + "/seven.dcm", "GetDicomStorageLocation returned [7]"},
        {0, "", "GetDicomStorageLocation returned [0]"},
        {0, "relative/place.dcm", "Storage location refused, not absolute or climbing with \"..\": relative/place.dcm"},
        {0, server.Storage() + "/../escaped.dcm", "Storage location refused, not absolute or climbing with \"..\": /"},
    };
    size_t rejected = 0;
    for (const auto& c : cases) {
        AnswerFromTable(server, c.status, c.path);
        const std::string file = server.File("refused" + std::to_string(rejected) + ".dcm");
        WriteImage(file, Image("2" + std::to_string(rejected)));
        server.Store({file});
        EXPECT_EQ(++rejected, server.Rejects().size()) << c.path;
        EXPECT_NE(std::string::npos, server.Output().find(c.line)) << c.line;
        if (!c.path.empty()) {
            EXPECT_FALSE(fs::exists(c.path)) << c.path;
        }
    }
    EXPECT_TRUE(server.Query("SELECT * FROM DICOM_FILES").empty());
    EXPECT_FALSE(fs::exists(server.File("escaped.dcm")));
}

TEST(StoringEndToEnd, AnExistingTargetIsNeverReplaced)
{
    StoringServer server;
    const std::string target = server.Storage() + "/taken/place.dcm";
    fs::create_directories(server.Storage() + "/taken");
    std::ofstream(target) << "already here";
    AnswerFromTable(server, 0, target);
    const std::string file = server.File("new.dcm");
    WriteImage(file, Image("3"));
    ASSERT_TRUE(server.Start()) << server.Output();
    server.Store({file});

    const servertest::LoggedEvent event = server.NextPluginEvent();
    EXPECT_EQ(100u, event.id);
    EXPECT_NE(std::string::npos, event.text.find(target)) << event.text;
    EXPECT_NE(std::string::npos, event.text.find("17")) << event.text;  // EEXIST
    EXPECT_EQ("already here", Slurp(target));
    ASSERT_EQ(1u, server.Rejects().size());
    EXPECT_EQ("1.2.826.0.1.3680043.9.7777.3", SopInstanceOf(server.Rejects()[0]));
    EXPECT_TRUE(server.Query("SELECT * FROM DICOM_FILES").empty());
}

TEST(StoringEndToEnd, AFailedInsertKeepsTheOlderRowAndRejectsTheFile)
{
    StoringServer server;
    RefuseRowsOfSexX(server);
    const std::string first = server.File("first.dcm");
    const std::string second = server.File("second.dcm");
    WriteImage(first, Image("4"));
    WriteImage(second, Image("4"));
    DcmFileFormat copy;
    ASSERT_TRUE(copy.loadFile(second.c_str()).good());
    copy.getDataset()->putAndInsertString(DCM_PatientSex, "X");
    ASSERT_TRUE(copy.saveFile(second.c_str(), copy.getDataset()->getOriginalXfer()).good());
    ASSERT_TRUE(server.Start()) << server.Output();

    server.Store({first});
    const std::vector<std::string> before = server.Query("SELECT rel_path FROM DICOM_FILES");
    ASSERT_EQ(1u, before.size()) << server.Output();
    server.Store({second});
    EXPECT_EQ(before, server.Query("SELECT rel_path FROM DICOM_FILES"));
    ASSERT_EQ(1u, server.Rejects().size()) << server.Output();
    DcmFileFormat rejected;
    ASSERT_TRUE(rejected.loadFile(server.Rejects()[0].c_str()).good());
    OFString sex;
    rejected.getDataset()->findAndGetOFString(DCM_PatientSex, sex);
    EXPECT_EQ("X", std::string(sex.c_str()));
    EXPECT_TRUE(fs::exists(before[0]));
    // Only the file in place and the rejected one: nothing left at the new place.
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(server.Storage()))
        files += entry.is_regular_file();
    EXPECT_EQ(2u, files);

    // A new instance, with no older row to replace, fails the same way.
    const std::string third = server.File("third.dcm");
    copy.getDataset()->putAndInsertString(DCM_SOPInstanceUID, Image("5").sopInstanceUID.c_str());
    ASSERT_TRUE(copy.saveFile(third.c_str(), copy.getDataset()->getOriginalXfer()).good());
    server.Store({third});
    EXPECT_EQ(before, server.Query("SELECT rel_path FROM DICOM_FILES"));
    EXPECT_EQ(2u, server.Rejects().size()) << server.Output();
}

// Only the site option "kbz", exactly as written, makes the server fill the site values of a row.
TEST(StoringEndToEnd, OnlyTheExactSiteOptionRecordsTheSiteValues)
{
    const struct {
        const char* option;  // null: no such setting
        const char* custom2;
    } cases[] = {
        {"kbz", "site value"}, {nullptr, "NULL"}, {"", "NULL"},   {"KBZ", "NULL"},
        {"kbz ", "NULL"},      {" kbz", "NULL"}, {"kbzx", "NULL"},
    };
    for (const auto& c : cases) {
        const std::string option = c.option ? std::string("'") + c.option + "'" : "no setting";
        StoringServer server;
        if (c.option)
            server.Database().Run("INSERT INTO CONFIGURATION (conf_id, confkey, confvalue) VALUES (1, 'site_options', " +
                                  option + ");");
        const std::string file = server.File("site.dcm");
        WriteImage(file, Image("8"));
        DcmFileFormat image;
        ASSERT_TRUE(image.loadFile(file.c_str()).good());
        storingtest::AddSiteValues(*image.getDataset(), "site value", nullptr);
        ASSERT_TRUE(image.saveFile(file.c_str(), image.getDataset()->getOriginalXfer()).good());
        ASSERT_TRUE(server.Start()) << option << ": " << server.Output();
        server.Store({file});
        EXPECT_EQ(std::vector<std::string>{c.custom2}, server.Query("SELECT custom2 FROM DICOM_FILES"))
            << option << ": " << server.Output().substr(0, 4000);
    }
}

TEST(StoringEndToEnd, WithoutASystemLogTheDatabasesReasonForARefusalIsInTheLog)
{
    StoringServer server;
    RefuseRowsOfSexX(server);
    const std::string file = server.File("refused.dcm");
    WriteImage(file, Image("8"));
    DcmFileFormat copy;
    ASSERT_TRUE(copy.loadFile(file.c_str()).good());
    copy.getDataset()->putAndInsertString(DCM_PatientSex, "X");
    ASSERT_TRUE(copy.saveFile(file.c_str(), copy.getDataset()->getOriginalXfer()).good());
    ASSERT_TRUE(server.Start(false)) << server.Output();
    server.Store({file});

    ASSERT_EQ(1u, server.Rejects().size()) << server.Output();
    const std::string output = server.Output();
    EXPECT_NE(std::string::npos, output.find("ReportEvent failed with error 2")) << output;
    // The plug-in's event and the server's, each with the database's own text.
    for (const char* event : {"event 104: Database command error. Error description: [error in performing sql "
                              "command:insert into DICOM_FILES",
                              "event 124: Processing of file: "}) {
        const std::string line = LineWith(output, event);
        EXPECT_NE(std::string::npos, line.find("\tERROR\t")) << event << "\n" << output;
        EXPECT_NE(std::string::npos, line.find("refused for the test")) << event << "\n" << output;
    }
}

TEST(StoringEndToEnd, OnSqliteEveryFileGoesToTheRejects)
{
    StoringServer server;
    server.UseSqlite();
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i) {
        files.push_back(server.File("in" + std::to_string(i) + ".dcm"));
        WriteImage(files.back(), Image("6" + std::to_string(i)));
    }
    ASSERT_TRUE(server.Start()) << server.Output();
    const std::string sent = server.Store(files);
    EXPECT_EQ(3u, server.Rejects().size()) << sent;
    EXPECT_NE(std::string::npos, server.Output().find("GetDicomStorageLocation returned [-1]"));
    size_t stored = 0;
    for (const auto& entry : fs::recursive_directory_iterator(server.Storage()))
        stored += entry.is_regular_file();
    EXPECT_EQ(3u, stored);
}

}  // namespace
