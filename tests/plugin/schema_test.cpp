/*
 * Runs the database creation script through CreateDatabase, then reads the file it made in two
 * ways: through the plug-in's SQLiteImpl, as the plug-in reads it, and through TestDatabase with
 * plain SQL. The ScriptDatabase fixture gives each test a fresh temporary folder. Its Create must
 * run before dal_ or db_ is used, since both stay null until the script has succeeded. The plain
 * CreateDatabaseScript tests call the script directly to check refusals, symbolic links and
 * relative paths. They also confirm that a refused run leaves existing files as they were.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "plugin/dal/sqlite/sqlite_impl.h"
#include "plugin/settings/configuration_values.h"
#include "plugin/storing/register_dicom_file.h"
#include "support/test_support.h"
#include "test_database.h"

using plugintest::CreateDatabase;
using plugintest::ShellWord;
using plugintest::TestDatabase;

namespace fs = std::filesystem;

namespace {

// A database made by the script beside a program path, read through the plug-in's SQLite layer.
class ScriptDatabase : public ::testing::Test {
protected:
    // Runs the script with the SQLite back end on corvane.db plus the caller's arguments, which
    // must already be quoted with ShellWord. dal_ is handed the name without ".db" and db_ the
    // full file name; the checks only agree because both reach the file the script wrote.
    void Create(const std::string& arguments)
    {
        std::string output;
        // The script's combined output rides on the failure message. ASSERT_EQ returns from
        // Create, not from the test, so on failure the two pointers below are left unset.
        ASSERT_EQ(CreateDatabase("sqlite " + ShellWord(File()) + " " + arguments, &output), 0) << output;
        dal_ = std::make_unique<SQLiteImpl>(dir_.File("corvane"));
        db_ = std::make_unique<TestDatabase>(File());
    }
    std::string File() const { return dir_.File("corvane.db"); }
    // The storage folder is not made here, so tests that pass --storage create it first; the
    // script refuses a folder that does not exist.
    std::string Storage() const { return dir_.File("storage"); }

    testsupport::TempDir dir_;
    // Both stay null until Create has run the script successfully.
    std::unique_ptr<SQLiteImpl> dal_;
    std::unique_ptr<TestDatabase> db_;
};

}  // namespace

TEST_F(ScriptDatabase, DefaultsSettingsAndApplicationsReadAsThePluginReadsThem)
{
    fs::create_directories(Storage());
    // Two --set options override values and two applications are registered as AE=HOST:PORT; keys
    // left unset, such as ae_title and dicom_log, come back at their defaults below.
    Create("--storage " + ShellWord(Storage() + "/") + " --set check_ae_titles=1 --set port=4242 " +
           "--application PEER=127.0.0.1:4006 --application " + ShellWord("ARCHIVE=archive.example:11112"));
    // The same answers are expected for configuration sets 0 and 1, so the script's values must be
    // readable under both conf_id values.
    for (int confId : {0, 1}) {
        EXPECT_EQ(dal_->GetRequiredString(ConfigurationStatement("ae_title", confId)), "CORVANE");
        EXPECT_EQ(dal_->GetRequiredString(ConfigurationStatement("port", confId)), "4242");
        EXPECT_EQ(dal_->GetRequiredString(ConfigurationStatement("dicom_log", confId)), "0");
        // check_ae_titles is read through the long-value statement, unlike the other keys.
        EXPECT_EQ(dal_->GetRequiredLongString(LongConfigurationStatement("check_ae_titles", confId)), "1");
        // The root is written without its trailing separator; the join matches the number in the text.
        EXPECT_EQ(dal_->GetString(StorageRootStatement(confId)), Storage());
    }
    // Set 2 was never written: GetString yields an empty string for it instead of a value from
    // another set.
    EXPECT_EQ(dal_->GetString(ConfigurationStatement("port", 2)), "");
    // Every spelling of the names resolves to the one view.
    EXPECT_EQ(dal_->GetString(SqlStatement("select confvalue from CONFIGURATION_VIEW where confkey = 'port'")), "4242");
    // Upper-case keywords with lower-case table and column names must give the same row as the
    // statement above.
    EXPECT_EQ(dal_->GetString(SqlStatement("SELECT CONFVALUE FROM configuration_view WHERE CONFKEY = 'port'")), "4242");

    // Sentinel values: the checks below only pass if GetAEAddress overwrote both.
    std::string host = "untouched";
    unsigned short port = 1;
    EXPECT_TRUE(dal_->GetAEAddress(
        SqlStatement("select ae_title, host, port from DICOM_APPLICATIONS where ae_title=").Text("ARCHIVE"), host, port));
    // ARCHIVE was registered with a host name, not an address, and the name comes back unchanged.
    EXPECT_EQ(host, "archive.example");
    EXPECT_EQ(port, 11112);
    // Ordering by ae_title puts ARCHIVE before PEER, whatever order they had on the command line.
    EXPECT_EQ(db_->Rows("select ae_title, host, port from DICOM_APPLICATIONS order by ae_title"),
              "ARCHIVE|archive.example|11112\nPEER|127.0.0.1|4006");
}

// Every value below holds quotes, semicolons or SQL text; each must come back byte for byte, and
// the tables it names must still exist for the reads to succeed.
TEST_F(ScriptDatabase, ValuesAreStoredAsGivenAndNeverRunAsSql)
{
    // A folder name with a quote and SQL in it, inside the test's temporary folder.
    const std::string storage = dir_.File("it's; DROP TABLE STORAGE_ROOTS;--");
    // A malformed application (port "104x") leaves nothing behind.
    EXPECT_NE(CreateDatabase("sqlite " + ShellWord(File()) + " --set " + ShellWord("ae_title=x") +
                             " --application " + ShellWord("O'NEIL=h'1:104x")),
              0);
    // Checked before the storage folder is made below, so an empty folder here proves the refused
    // run left no database or temporary file behind.
    EXPECT_TRUE(fs::is_empty(dir_.Path()));

    fs::create_directories(storage);
    // The same kind of application as the refused one, but with a numeric port; the quotes in its
    // AE title and host are then accepted.
    Create("--storage " + ShellWord(storage) + " --set " + ShellWord("ae_title=x');DROP TABLE CONFIGURATION;--") +
           " --set " + ShellWord("site_options=a''b") + " --set " + ShellWord("note=line\nbreak") +
           " --application " + ShellWord("O'NEIL=h'1:104"));
    // Read through the plug-in's layer: the statement text was stored, not executed, so
    // CONFIGURATION is still there to be read.
    EXPECT_EQ(dal_->GetRequiredString(ConfigurationStatement("ae_title", 0)), "x');DROP TABLE CONFIGURATION;--");
    // The doubled quote stays doubled: the stored text is neither collapsed nor escaped.
    EXPECT_EQ(dal_->GetRequiredString(ConfigurationStatement("site_options", 0)), "a''b");
    // The embedded newline survives the shell and the database unchanged.
    EXPECT_EQ(dal_->GetRequiredString(ConfigurationStatement("note", 0)), "line\nbreak");
    // The storage root comes back exactly as given, quote and semicolon included.
    EXPECT_EQ(dal_->GetString(StorageRootStatement(0)), storage);
    EXPECT_EQ(db_->Rows("select ae_title, host, port from DICOM_APPLICATIONS"), "O'NEIL|h'1|104");
}

// Each case must exit non-zero and print its message. The first case aims at a file that already
// holds data; the others name new.db or other paths that must not be made.
TEST(CreateDatabaseScript, RefusesExistingFilesAndBadArguments)
{
    testsupport::TempDir dir;
    const std::string file = dir.File("corvane.db");
    { std::ofstream(file) << "precious"; }
    // Each case pairs the shell-quoted arguments with a piece of text the output must contain.
    const struct {
        std::string arguments;
        std::string message;
    } cases[] = {
        {"sqlite " + ShellWord(file), "exists; not overwritten"},
        {"sqlite " + ShellWord(dir.File("new.db")) + " --set novalue", "--set needs KEY=VALUE"},
        {"sqlite " + ShellWord(dir.File("new.db")) + " --conf-id one", "not a number: one"},
        {"sqlite " + ShellWord(dir.File("new.db")) + " --application PEER=host", "--application needs AE=HOST:PORT"},
        {"sqlite " + ShellWord(dir.File("new.db")) + " --application " + ShellWord("A\\B=host:104"), "AE title of 1 to 16"},
        {"sqlite " + ShellWord(dir.File("new.db")) + " --application ABCDEFGHIJKLMNOPQ=host:104", "AE title of 1 to 16"},
        {"sqlite " + ShellWord(dir.File("new.db")) + " --application " + ShellWord("PEER=a host:104"), "and a host"},
        {"sqlite " + ShellWord(dir.File("new.db")) + " --update", "--update needs a mariadb database"},
        {"sqlite " + ShellWord(dir.File("missing/new.db")), "no such folder"},
        // The next start would fail on them: refused before a database is made, on either back end.
        {"sqlite " + ShellWord(dir.File("new.db")) + " --storage " + ShellWord(dir.File("nowhere")),
         "no such storage folder: " + dir.File("nowhere")},
        {"sqlite " + ShellWord(dir.File("new.db")) + " --storage " + ShellWord(file),
         "no such storage folder: " + file},
        {"mariadb corvane --socket " + ShellWord(dir.File("no-server.sock")) + " --storage " +
             ShellWord(dir.File("nowhere")),
         "no such storage folder: " + dir.File("nowhere")},
        {"mysql " + ShellWord(dir.File("new.db")), "create-database.sh sqlite FILE"},
        {"sqlite", "create-database.sh sqlite FILE"},
    };
    for (const auto& c : cases) {
        std::string output;
        // The arguments go with each failure so a failing case can be told apart from the others.
        EXPECT_NE(CreateDatabase(c.arguments, &output), 0) << c.arguments;
        EXPECT_NE(output.find(c.message), std::string::npos) << c.arguments << ": " << output;
    }
    std::ifstream kept(file);
    // The file that held "precious" is read back whole to show it was neither overwritten nor
    // truncated.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), "precious");
    // Exactly one entry, the precious file: no case, the mariadb one included, left a new.db, a
    // folder or a temporary file in dir.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);

    // An existing database is not touched either.
    const std::string made = dir.File("made.db");
    // A database the script made itself is refused too: the second run exits non-zero, and port
    // stays 1.
    ASSERT_EQ(CreateDatabase("sqlite " + ShellWord(made) + " --set port=1"), 0);
    EXPECT_NE(CreateDatabase("sqlite " + ShellWord(made) + " --set port=2"), 0);
    EXPECT_EQ(TestDatabase(made).Rows("select confvalue from CONFIGURATION where confkey = 'port'"), "1");
}

// A link stands for the file it leads to: a missing or empty one is made there and the link kept;
// anything else is refused and left as it was.
TEST(CreateDatabaseScript, MakesTheFileALinkLeadsToAndKeepsTheLink)
{
    // prepare sets up a target inside the case's own folder and returns the path the link will
    // point to; refusal holds the text expected in the output.
    const struct {
        const char* name;
        std::function<std::string(const testsupport::TempDir&)> prepare;  // gives the link's target
        std::string refusal;  // empty: made
    } cases[] = {
        {"missing file", [](const testsupport::TempDir& dir) { return dir.File("data/corvane.db"); }, ""},
        {"empty file",
         [](const testsupport::TempDir& dir) {
             std::ofstream(dir.File("data/corvane.db"));
             return dir.File("data/corvane.db");
         },
         ""},
        {"link to an empty file",
         [](const testsupport::TempDir& dir) {
             std::ofstream(dir.File("data/corvane.db"));
             fs::create_symlink(dir.File("data/corvane.db"), dir.File("data/link.db"));
             return dir.File("data/link.db");
         },
         ""},
        {"file with data",
         [](const testsupport::TempDir& dir) {
             std::ofstream(dir.File("data/corvane.db")) << "precious";
             return dir.File("data/corvane.db");
         },
         "exists; not overwritten"},
        {"folder", [](const testsupport::TempDir& dir) { return dir.File("data"); }, "exists; not overwritten"},
        {"device that reads empty", [](const testsupport::TempDir&) { return std::string("/dev/null"); },
         "exists; not overwritten"},
        {"missing folder", [](const testsupport::TempDir& dir) { return dir.File("nowhere/corvane.db"); },
         "is a link that leads nowhere"},
    };
    // Reads a whole file as text, so contents can be compared before and after.
    auto contents = [](const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // Each case gets a new folder with a data sub-folder; the link corvane.db sits beside data and
    // points to the prepared target.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        fs::create_directories(dir.File("data"));
        const std::string target = c.prepare(dir);
        const std::string link = dir.File("corvane.db");
        fs::create_symlink(target, link);
        // is_regular_file follows links, so the link-to-an-empty-file case counts as a file; the
        // folder and /dev/null have no contents to compare.
        const std::string before = fs::is_regular_file(target) ? contents(target) : "";
        std::string output;
        // The script is aimed at the link, not at its target.
        const int code = CreateDatabase("sqlite " + ShellWord(link) + " --set port=4242", &output);
        EXPECT_TRUE(fs::is_symlink(link));
        // The link must still exist and lead to the same target, so the script did not replace it
        // with a file.
        EXPECT_EQ(fs::read_symlink(link), target);
        if (c.refusal.empty()) {
            ASSERT_EQ(code, 0) << output;
            // The database is read at data/corvane.db even in the link-to-link case, so the script
            // must follow the whole chain to the last file.
            EXPECT_EQ(TestDatabase(dir.File("data/corvane.db")).Rows("select confvalue from CONFIGURATION where "
                                                                     "confkey = 'port'"),
                      "4242");
        } else {
            EXPECT_NE(code, 0);
            EXPECT_NE(output.find(c.refusal), std::string::npos) << output;
            // Only regular targets are compared; the folder and the device are judged by the exit
            // code and the message alone.
            if (fs::is_regular_file(target)) {
                EXPECT_EQ(contents(target), before);
            }
        }
        // rfind with position 0 is a starts-with test. No entry whose name begins with
        // .create-database may remain in data, whether the run succeeded or was refused.
        for (const auto& entry : fs::directory_iterator(dir.File("data")))
            EXPECT_NE(entry.path().filename().string().rfind(".create-database", 0), 0u) << entry.path();
    }
}

// The views turn stored dates and times into compact text, count per level and prefix stored paths
// with the storage root.
TEST_F(ScriptDatabase, QueryViewsAnswerFromTheFilesOnRecord)
{
    fs::create_directories(Storage());
    Create("--storage " + ShellWord(Storage()));
    // Two series of study 1.2.3 for P1 (MR and CT) and one series of 4.5.6 for P2 with no birth
    // date. From '2020-01-15 10:11:12.000' the study view gives date 20200115 and time 101112; the
    // two series give ModalitiesInStudy CT\MR and a count of 2.
    db_->Exec(
        "INSERT INTO DICOM_FILES (patient_name, patient_id, patient_birth_date, patient_sex, study_instance_uid, "
        "study_id, study_date_time, accession_number, modality, series_number, series_instance_uid, instance_number, "
        "sop_instance_uid, sop_class_uid, transfer_syntax_uid, rel_path) VALUES "
        "('SMITH^ANN', 'P1', '1970-05-06', 'F', '1.2.3', 'S1', '2020-01-15 10:11:12.000', 'A1', 'MR', '1', "
        "'1.2.3.1', '1', '1.2.3.1.1', '1.2.840.10008.5.1.4.1.1.4', '1.2.840.10008.1.2.1', 'P1/1.2.3/a.dcm'),"
        "('SMITH^ANN', 'P1', '1970-05-06', 'F', '1.2.3', 'S1', '2020-01-15 10:11:12.000', 'A1', 'CT', '2', "
        "'1.2.3.2', '1', '1.2.3.2.1', '1.2.840.10008.5.1.4.1.1.2', '1.2.840.10008.1.2', 'P1/1.2.3/b.dcm'),"
        "('JONES^BOB', 'P2', NULL, 'M', '4.5.6', 'S2', '2021-03-01 08:00:00.000', 'A2', 'CT', '1', "
        "'4.5.6.1', '1', '4.5.6.1.1', '1.2.840.10008.5.1.4.1.1.2', '1.2.840.10008.1.2.1', 'P2/4.5.6/c.dcm')");

    // Statements in the form the query builders write them; names in any letter case.
    EXPECT_EQ(db_->Rows("select CFIND_STUDY_VIEW.PatientName, CFIND_STUDY_VIEW.StudyDate, CFIND_STUDY_VIEW.StudyTime, "
                        "CFIND_STUDY_VIEW.ModalitiesInStudy, CFIND_STUDY_VIEW.NumberOfStudyRelatedInstances "
                        "from CFIND_STUDY_VIEW where PatientName like 'SMITH%' and StudyDate between '20200101' and "
                        "'20200131';"),
              "SMITH^ANN|20200115|101112|CT\\MR|2");
    // P1's two files belong to one study, so each patient counts 1 study; P2's NULL birth date
    // stays NULL rather than becoming empty text.
    EXPECT_EQ(db_->Rows("select cfind_patient_view.PatientID, cfind_patient_view.PatientBirthDate, "
                        "cfind_patient_view.NumberOfPatientRelatedStudies from cfind_patient_view order by PatientID;"),
              "P1|19700506|1\nP2|NULL|1");
    EXPECT_EQ(db_->Rows("select CFIND_SERIES_VIEW.SeriesInstanceUID, CFIND_SERIES_VIEW.Modality from CFIND_SERIES_VIEW "
                        "where StudyInstanceUID = '1.2.3' order by SeriesInstanceUID;"),
              "1.2.3.1|MR\n1.2.3.2|CT");
    EXPECT_EQ(db_->Rows("select CFIND_IMAGE_VIEW.SOPInstanceUID from CFIND_IMAGE_VIEW where SeriesInstanceUID = "
                        "'4.5.6.1';"),
              "4.5.6.1.1");
    // file_path is the storage root, one "/" and rel_path. like without a wildcard matches the
    // study UID exactly.
    EXPECT_EQ(db_->Rows("select file_path, SOPClassUID, SOPInstanceUID, TransferSyntaxUID from CMOVE_STUDY_VIEW "
                        "where StudyInstanceUID like '4.5.6'"),
              Storage() + "/P2/4.5.6/c.dcm|1.2.840.10008.5.1.4.1.1.2|4.5.6.1.1|1.2.840.10008.1.2.1");

    // Every level has both views, with the keywords the builders look for.
    const struct {
        const char* view;
        std::vector<std::string> columns;
    } views[] = {
        {"cfind_patient_view", {"PatientName", "PatientID", "PatientBirthDate", "PatientSex"}},
        {"CFIND_STUDY_VIEW", {"StudyInstanceUID", "StudyDate", "StudyTime", "AccessionNumber", "StudyID"}},
        {"CFIND_SERIES_VIEW", {"StudyInstanceUID", "SeriesInstanceUID", "Modality", "SeriesNumber"}},
        {"CFIND_IMAGE_VIEW", {"SeriesInstanceUID", "SOPInstanceUID", "SOPClassUID", "InstanceNumber"}},
        {"CMOVE_PATIENT_VIEW", {"file_path", "SOPClassUID", "SOPInstanceUID", "TransferSyntaxUID", "PatientID"}},
        {"CMOVE_STUDY_VIEW", {"file_path", "StudyInstanceUID", "PatientID"}},
        {"CMOVE_SERIES_VIEW", {"file_path", "SeriesInstanceUID", "StudyInstanceUID"}},
        {"cmove_image_view", {"file_path", "SOPInstanceUID", "SeriesInstanceUID"}},
    };
    for (const auto& v : views) {
        ColumnNameSet columns;
        // GetColumnNames fills a set with the view's column names; each expected name must be in
        // it once, in the letter case listed.
        dal_->GetColumnNames(v.view, columns);
        for (const std::string& column : v.columns)
            EXPECT_EQ(columns.count(column), 1u) << v.view << "." << column;
    }
    // The patient-level move view has one row per file, not per study: P1 has two files, hence 2.
    EXPECT_EQ(db_->Rows("select count(*) from CMOVE_PATIENT_VIEW where PatientID like 'P1'"), "2");
}

// One row per instance of those the plug-in replaces, an empty patient name or ID equal to another
// empty one, a name equal to itself with trailing empty components; the look-up finds what the key
// refuses.
TEST_F(ScriptDatabase, TheInstanceKeyTakesEmptyPatientKeysAndTrailingEmptyNameComponentsAsEqual)
{
    // No --storage option is needed, as only DICOM_FILES is used.
    Create("");
    // A record with empty patient name and ID; only the UIDs and a path are set.
    InstanceRecord anonymous;
    anonymous.studyInstanceUID = "1.2.3";
    anonymous.seriesInstanceUID = "1.2.3.4";
    anonymous.sopInstanceUID = "1.2.3.4.5";
    anonymous.sopClassUID = "1.2.840.10008.5.1.4.1.1.2";
    anonymous.relPath = "/srv/store/a.dcm";
    // First pass: no older copy is found and the insert succeeds. Second pass: the first row is
    // found as an older copy, and InsertUnlessDuplicate returns false.
    for (int send = 0; send < 2; ++send) {
        std::list<std::string> older;
        dal_->GetStringList(OlderCopyStatement(anonymous, SqlDialect::SQLite), older);
        EXPECT_EQ(send == 1, !older.empty());
        EXPECT_EQ(send == 0, dal_->InsertUnlessDuplicate(InsertInstanceStatement(anonymous)));
    }
    InstanceRecord named = anonymous;
    named.patientName = "Doe^Jane";
    // A non-empty name is a different key from the empty one, so this row is added alongside.
    EXPECT_TRUE(dal_->InsertUnlessDuplicate(InsertInstanceStatement(named)));
    // A name with trailing empty components is the same name.
    named.patientName = "Doe^Jane^^";
    std::list<std::string> older;
    // Doe^Jane^^ finds exactly one older copy, the Doe^Jane row, and not the anonymous one.
    dal_->GetStringList(OlderCopyStatement(named, SqlDialect::SQLite), older);
    EXPECT_EQ(1u, older.size());
    EXPECT_FALSE(dal_->InsertUnlessDuplicate(InsertInstanceStatement(named)));
    // A row with a task is never replaced: it may repeat.
    db_->Exec("UPDATE DICOM_FILES SET task_id = 7;");
    EXPECT_TRUE(dal_->InsertUnlessDuplicate(InsertInstanceStatement(anonymous)));
    // Rows now: anonymous, Doe^Jane and the second anonymous one.
    EXPECT_EQ(3, dal_->GetInt("SELECT COUNT(*) FROM DICOM_FILES"));
}

// The seven requests T1 to T7 get ids 1 to 7 in insert order, so in the instance rows scm_id 1 is
// T1 and scm_id 2 is T2.
TEST_F(ScriptDatabase, StorageCommitmentViewsAndMppsSteps)
{
    fs::create_directories(Storage());
    Create("--storage " + ShellWord(Storage()) + " --application REQ=10.0.0.1:4000");
    // Only REQ has an address; UNKNOWN was never registered. T3 gets a response status, T4 five
    // failed sends and T5 a send on its association; T6 and T7 each get one failed send.
    db_->Exec(
        "INSERT INTO DICOM_FILES (sop_instance_uid, sop_class_uid, rel_path) VALUES ('9.1', '1.2.840.10008.5.1.4.1.1.2', "
        "'x/9.1.dcm');"
        "INSERT INTO STORAGE_COMMIT_REQUEST (scm_source_ae, scm_transaction_uid, scm_kind) VALUES "
        "('REQ', 'T1', '1'), ('UNKNOWN', 'T2', '1'), ('REQ', 'T3', '1'), ('REQ', 'T4', '1'), ('REQ', 'T5', '1'),"
        "('UNKNOWN', 'T6', '1'), ('REQ', 'T7', '1');"
        "UPDATE STORAGE_COMMIT_REQUEST SET response_status = 3 WHERE scm_transaction_uid = 'T3';"
        "UPDATE STORAGE_COMMIT_REQUEST SET response_retry_count = 5 WHERE scm_transaction_uid = 'T4';"
        "UPDATE STORAGE_COMMIT_REQUEST SET response_sent_on_assoc = 1 WHERE scm_transaction_uid = 'T5';"
        "UPDATE STORAGE_COMMIT_REQUEST SET response_retry_count = 1 WHERE scm_transaction_uid IN ('T6', 'T7');"
        "INSERT INTO STORAGE_COMMIT_REQUEST_INSTANCES (scm_id, sop_class_uid, sop_instance_uid) VALUES "
        "(1, '1.2.840.10008.5.1.4.1.1.2', '9.1'), (1, '1.2.840.10008.5.1.4.1.1.2', '9.2'), "
        "(1, '1.2.840.10008.5.1.4.1.1.4', '9.1');"
        "INSERT INTO STORAGE_COMMIT_REQUEST_INSTANCES (scm_id, sop_class_uid, sop_instance_uid, status, failure_reason) "
        "VALUES (2, 'c', 'reported ok', 1, NULL), (2, 'c', 'reported failed', 2, 274);");

    // Only what is still to be sent, never past five failed sends; a requester without address only until
    // the send on its association failed.
    std::list<CommitRequest> requests;
    // Expected survivors are T1 and T7 from REQ and T2 from UNKNOWN with no failed send. T3, T4
    // and T5 are left out, as is T6, an unknown requester after one failure.
    dal_->GetCommitRequests(SqlStatement("select * from UNFINISHED_STORAGE_COMMIT_REQUESTS"), requests);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests.front().scmId, 1);
    EXPECT_EQ(requests.front().aeTitle, "REQ");
    EXPECT_EQ(requests.front().host, "10.0.0.1");
    EXPECT_EQ(requests.front().port, 4000);
    EXPECT_EQ(requests.front().transactionUID, "T1");
    EXPECT_EQ(requests.front().retryCount, 0);
    requests.pop_front();
    EXPECT_EQ(requests.front().aeTitle, "UNKNOWN");
    // The unknown requester comes back with an empty host and port 0 rather than being left out.
    EXPECT_EQ(requests.front().host, "");
    EXPECT_EQ(requests.front().port, 0);
    EXPECT_EQ(requests.front().transactionUID, "T2");
    EXPECT_EQ(requests.back().transactionUID, "T7");
    EXPECT_EQ(requests.back().retryCount, 1);
    requests.clear();
    // Even when asked for by its transaction UID, T3 with a response status is not returned.
    dal_->GetCommitRequests(
        SqlStatement("select * from UNFINISHED_STORAGE_COMMIT_REQUESTS where scm_transaction_uid = ").Text("T3"),
        requests);
    EXPECT_TRUE(requests.empty());

    // Committed: on record with its class, or reported so; failed: the rest.
    SopReferenceList committed, failed;
    // Request 1 lists three instances: the file on record with its own class, an instance not on
    // record, and the recorded instance under another class. Only the first counts as committed.
    dal_->GetInstancePairs(SqlStatement("select * from STORAGE_COMMIT_SUCCEEDED_INSTANCES where scm_id=1"), committed);
    dal_->GetInstancePairs(SqlStatement("select * from STORAGE_COMMIT_FAILED_INSTANCES where scm_id=1"), failed);
    EXPECT_EQ(committed, (SopReferenceList{{"1.2.840.10008.5.1.4.1.1.2", "9.1"}}));
    EXPECT_EQ(failed, (SopReferenceList{{"1.2.840.10008.5.1.4.1.1.2", "9.2"}, {"1.2.840.10008.5.1.4.1.1.4", "9.1"}}));
    committed.clear();
    failed.clear();
    // Request 2's instances carry their own status, 1 and 2, and neither is on record: the status
    // alone decides.
    dal_->GetInstancePairs(SqlStatement("select * from STORAGE_COMMIT_SUCCEEDED_INSTANCES where scm_id=2"), committed);
    dal_->GetInstancePairs(SqlStatement("select * from STORAGE_COMMIT_FAILED_INSTANCES where scm_id=2"), failed);
    EXPECT_EQ(committed, (SopReferenceList{{"c", "reported ok"}}));
    EXPECT_EQ(failed, (SopReferenceList{{"c", "reported failed"}}));

    // Scheduled steps go with their MPPS row, whoever deletes it.
    db_->Exec("INSERT INTO MPPS (sop_instance_uid) VALUES ('m1'), ('m2');"
              "INSERT INTO MPPS_SPS (mpps_id, sps_id) VALUES (1, 'a'), (1, 'b'), (2, 'c');");
    // Execute returns the number of rows deleted; mpps 1's two steps go with it, leaving only 2|c.
    EXPECT_EQ(dal_->Execute(SqlStatement("delete from MPPS where sop_instance_uid = ").Text("m1")), 1);
    EXPECT_EQ(db_->Rows("select mpps_id, sps_id from MPPS_SPS"), "2|c");
    // A new row never takes the id of a deleted one, so no step is ever claimed by the wrong MPPS.
    db_->Exec("DELETE FROM MPPS WHERE id = 2; INSERT INTO MPPS (sop_instance_uid) VALUES ('m3');");
    EXPECT_EQ(db_->Rows("select id from MPPS"), "3");
}

// The script runs from inside dir with a relative database name and storage folder; the stored
// local_path must be the absolute dir/store.
TEST(CreateDatabaseScript, RelativeStorageFolderIsTakenFromTheCallersFolder)
{
    testsupport::TempDir dir;
    fs::create_directories(dir.File("store"));
    // CREATE_DATABASE_SCRIPT must be a string literal, since it is joined with the neighbouring
    // literals at compile time.
    const auto made = testsupport::Run("cd " + ShellWord(dir.Path()) + " && " CREATE_DATABASE_SCRIPT
                                       " sqlite corvane.db --storage store 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    EXPECT_EQ(TestDatabase(dir.File("corvane.db")).Rows("select local_path from STORAGE_ROOTS"), dir.File("store"));
}
