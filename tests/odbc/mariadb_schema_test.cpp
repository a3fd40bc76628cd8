/*
 * Exercises the MariaDB schema through the ODBC data-access layer, and through the command-line
 * client wherever a session setting or raw SQL must be controlled. The MariaDbSchema fixture loads
 * the full schema and collects every reported database error in events; most tests end by
 * requiring that list to be empty. The tests cover object names in any letter case, the
 * storage-location procedure, the unique instance key and its replacement rules, name keys under
 * varied session settings, and a rival commit during a replacement. They also cover study and
 * series rows kept by triggers, upgrades from earlier schemas, view field types, worklist and
 * storage-commitment objects, and profile loading. RivalBeforeTheDelete wraps ODBC_DAL to stage a
 * conflict and a concurrent insert.
 */
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dcasccfg.h>

#include "odbc_dal_fixture.h"
#include "plugin/dal/open_database.h"
#include "plugin/profiles/association_profiles.h"
#include "plugin/settings/configuration_values.h"
#include "plugin/storing/register_dicom_file.h"
#include "support/person_name_cases.h"
#include "support/test_support.h"
#include "toolkit/values/person_name.h"

namespace {

// The full schema, on which the back end opens.
class MariaDbSchema : public OdbcDalTest {
protected:
    // The reporter is installed before the schema loads, so any error reported from then on lands
    // in events.
    void SetUp() override
    {
        SetDbErrorReporter([this](const std::string& message) { events.push_back(message); });
        database.LoadSchema();
    }

    // Collects every row of a query as strings, one vector per row, in column order. A field whose
    // Size() is zero is written "(null)", so tests can compare rows as plain text.
    std::vector<std::vector<std::string>> Rows(const SqlStatement& sql)
    {
        std::vector<std::vector<std::string>> rows;
        std::unique_ptr<IResultsIterator> it = Dal().Query(sql, nullptr, false);
        for (; !it->IsEnd(); it->MoveNext()) {
            std::vector<std::string> row;
            IFindResult* result = it->Current();
            for (; !result->IsEnd(); result->MoveNext()) {
                IField* field = result->Current();
                row.push_back(field->Size() ? field->ToString() : "(null)");
            }
            rows.push_back(row);
        }
        return rows;
    }
};

// One instance's six keys, stored at `relPath`.
InstanceRecord Instance(const std::string& relPath)
{
    InstanceRecord r;
    r.patientName = "Doe^Jane";
    r.patientID = "P1";
    r.studyInstanceUID = "1.2.3";
    r.seriesInstanceUID = "1.2.3.4";
    r.sopInstanceUID = "1.2.3.4.5";
    r.sopClassUID = "1.2.840.10008.5.1.4.1.1.2";
    r.relPath = relPath;
    return r;
}

// Every object the plug-in's statements name, and a column each.
const struct {
    // The name is passed exactly as spelled here, mixed case included, which is what the first
    // test relies on.
    const char* object;
    const char* column;
} kObjects[] = {
    {"configuration_VIEW", "CONFKEY"}, {"STORAGE_ROOTS", "LOCAL_PATH"}, {"DICOM_FILES", "TASK_ID"},
    {"MPPS", "REL_PATH"}, {"MPPS_SPS", "SPS_DESC"}, {"STORAGE_COMMIT_REQUEST", "RESPONSE_RETRY_COUNT"},
    {"STORAGE_COMMIT_REQUEST_INSTANCES", "FAILURE_REASON"}, {"UNFINISHED_STORAGE_COMMIT_REQUESTS", "SCM_ID"},
    {"STORAGE_COMMIT_SUCCEEDED_INSTANCES", "SOP_INSTANCE_UID"}, {"STORAGE_COMMIT_FAILED_INSTANCES", "SCM_ID"},
    {"DICOM_APPLICATIONS", "PORT"}, {"CFIND_PATIENT_VIEW", "PATIENTNAME"}, {"CFIND_STUDY_VIEW", "MODALITIESINSTUDY"},
    {"CFIND_SERIES_VIEW", "SERIESINSTANCEUID"}, {"CFIND_IMAGE_VIEW", "SOPINSTANCEUID"},
    {"CFIND_ScheduledProcedureStepSequence_VIEW", "SCHEDULEDPROCEDURESTEPSEQUENCE"},
    {"CMOVE_PATIENT_VIEW", "FILE_PATH"}, {"CMOVE_STUDY_VIEW", "STUDYINSTANCEUID"},
    {"CMOVE_SERIES_VIEW", "SERIESINSTANCEUID"}, {"CMOVE_IMAGE_VIEW", "TRANSFERSYNTAXUID"},
    {"TRANSFER_SYNTAX_GROUP", "TS_ORDER"}, {"DCM_PROFILES", "TS_GROUP"}, {"PCONTEXTS_BY_AETITLE", "PROFILE_NAME"},
    {"DCM_PROFILES_VIEW", "TS_UID"},
};

}  // namespace

TEST_F(MariaDbSchema, HoldsEveryObjectWhateverTheLetterCaseOfItsName)
{
    // Each object must report its listed column exactly once. A missing object or a wrong column
    // fails with the object's name.
    for (const auto& o : kObjects) {
        ColumnNameSet columns;
        Dal().GetColumnNames(o.object, columns);
        EXPECT_EQ(1u, columns.count(o.column)) << o.object;
    }
    // The row goes into the base table, and is then read through the view under three spellings,
    // so the view resolves whatever the letter case.
    Dal().Execute("INSERT INTO CONFIGURATION (conf_id, confkey, confvalue) VALUES (1, 'port', '11112')");
    for (const char* view : {"configuration_VIEW", "Configuration_view", "CONFIGURATION_VIEW"})
        EXPECT_EQ("11112", Dal().GetString(SqlStatement("select confvalue from ").Name(view).Sql(" where confkey = ")
                                               .Text("port")));
    // Any stored routine not in this list counts. The schema may define these routines and no
    // others.
    EXPECT_EQ(0, Dal().GetInt("SELECT COUNT(*) FROM INFORMATION_SCHEMA.ROUTINES WHERE ROUTINE_SCHEMA = DATABASE() "
                              "AND ROUTINE_NAME NOT IN ('getDicomStorageLocation', 'getModalityWorklistResponse', "
                              "'getMwlSchedProcStep', 'QueueTaskFromSCM', 'IsDicomUid', 'MwlTextMatches', "
                              "'PersonNameKey', 'MwlNameMatches', 'MwlDateMatches', 'RefreshDicomStudy', 'RefreshDicomSeries')"));
    // The column type is checked by its lower-case name in INFORMATION_SCHEMA; it must be int.
    EXPECT_EQ("int", Dal().GetString("SELECT DATA_TYPE FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
                                     "AND TABLE_NAME = 'TRANSFER_SYNTAX_GROUP' AND COLUMN_NAME = 'ts_order'"));
    EXPECT_TRUE(events.empty());
}

TEST_F(MariaDbSchema, StorageLocationIsAPlaceBelowTheRootPerInstanceOrARefusal)
{
    // Builds a CALL with fixed modality, accession, patient and study-time values plus the given
    // study and series UIDs. A select of the three out variables follows in the same statement
    // text, and GetStorageLocation reads its answer from that select.
    auto location = [&](const std::string& study, const std::string& series) {
        StorageLocation answer;
        SqlStatement sql("CALL getDicomStorageLocation(");
        sql.Text("MOD1").Sql(", ").Text("ACC1").Sql(", ").Text("P1").Sql(", ").Text("M\xC3\xBCller").Sql(", ");
        sql.Text("F").Sql(", ").Text("1970-01-02").Sql(", ").Text("2024-03-15 10:15:30.250").Sql(", ");
        sql.Text(study).Sql(", ").Text(series).Sql(", @imageID, @filepath, @Status);\n");
        sql.Sql("select @imageID as imageId, @filepath as filePath, @Status as Status");
        Dal().GetStorageLocation(answer, sql);
        return answer;
    };
    // No configuration or storage root exists yet, so the procedure has nowhere to place the file
    // and must report a non-zero status.
    StorageLocation noRoot = location("1.2.3", "1.2.3.4");
    EXPECT_NE(0, noRoot.status);

    // The lowest configuration set that names an existing root wins.
    database.Run("INSERT INTO CONFIGURATION VALUES (3, 'storage_root_id', '8');"
                 "INSERT INTO STORAGE_ROOTS VALUES (8, '/srv/other');"
                 "INSERT INTO CONFIGURATION VALUES (1, 'storage_root_id', '9');"
                 "INSERT INTO CONFIGURATION VALUES (2, 'storage_root_id', '7');"
                 "INSERT INTO STORAGE_ROOTS VALUES (7, '/srv/store');");
    // Set 1 names root 9, which does not exist, so it is passed over. Set 2's root 7 wins over set
    // 3's root 8, and the path starts with /srv/store rather than /srv/other.
    StorageLocation first = location("1.2.3", "1.2.3.4");
    StorageLocation second = location("1.2.3", "1.2.3.4");
    EXPECT_EQ(0, first.status);
    EXPECT_EQ("/srv/store/1.2.3/1.2.3.4/" + std::to_string(first.imageId) + ".dcm", first.filePath);
    // Each call hands out a new image id, so two instances of one series never share a file.
    EXPECT_NE(first.imageId, second.imageId);
    EXPECT_NE(first.filePath, second.filePath);
    // Refused study UIDs: a path climb, a slash, an empty string, an empty component, and a
    // 30-component UID 80 characters long.
    for (const char* bad : {"../../etc", "1.2/3", "", "1..2", "1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17.18.19.20.21.22.23.24.25.26.27.28.29.30"})
        EXPECT_NE(0, location(bad, "1.2.3.4").status) << bad;
    // A quote and SQL in the series UID must also end in a refusal, not in a statement.
    EXPECT_NE(0, location("1.2.3", "1.2.3.4'; DROP TABLE DICOM_FILES; --").status);

    // A line feed ends no UID, whatever the session's pattern options: "$" alone stops before a final
    // one, and with MULTILINE before any.
    const struct {
        std::string study;
        const char* status;
    } uids[] = {{"1.2.3", "0"}, {"1.2\n", "2"}, {"1.2\n/../../tmp/x", "2"}, {"\n1.2", "2"}, {"1.2\n3", "2"}};
    for (const char* settings : {"", "SET default_regex_flags = 'MULTILINE';",
                                 "SET default_regex_flags = 'MULTILINE,DOTALL,UNGREEDY,EXTENDED_MORE';"}) {
        for (const auto& u : uids) {
            std::string output;
            // The client runs each SET in its own session, which the data-access layer cannot do
            // here. The UID is sent as hexadecimal, so no escaping of the line feed can change
            // what arrives.
            const int code = privatedb::RunClient(
                "--batch --skip-column-names " + database.Name(),
                std::string(settings) + "CALL getDicomStorageLocation('MOD1', 'A', 'P', 'N', 'F', NULL, NULL, "
                    "CONVERT(X'" + HexOf(u.study) + "' USING utf8mb4), '1.2.3.4', @i, @f, @s); "
                    "SELECT @s, IsDicomUid(CONVERT(X'" + HexOf(u.study) + "' USING utf8mb4));",
                output);
            EXPECT_EQ(0, code) << settings << "\n" << output;
            // Each line is the procedure's status, a tab, then IsDicomUid's answer for the same
            // text. A UID the procedure accepts must be a UID, and a refused one must not be. For
            // example, "1.2\n" gives "2\t0\n" and "1.2.3" gives "0\t1\n".
            EXPECT_EQ(std::string(u.status) + "\t" + (u.status[0] == '0' ? "1" : "0") + "\n", output)
                << settings << " " << HexOf(u.study);
        }
    }
}

TEST_F(MariaDbSchema, OneReplaceableRowPerInstanceAsTheOlderCopyLookUpFindsIt)
{
    DAL& dal = Dal();
    InstanceRecord stored = Instance("/srv/store/first.dcm");
    // This one row is what every following case is compared against.
    ASSERT_TRUE(dal.InsertUnlessDuplicate(InsertInstanceStatement(stored)));

    // The key refuses exactly what the look-up finds, in the columns' own collation.
    const struct {
        // The key member is a pointer to a member, so each case changes a single field of a copy
        // of the stored record.
        const char* what;
        std::string InstanceRecord::*key;
        std::string value;
        bool same;
    } cases[] = {
        {"the same keys", &InstanceRecord::patientName, "Doe^Jane", true},
        {"the name in capitals", &InstanceRecord::patientName, "DOE^JANE", true},
        {"the name with a trailing blank", &InstanceRecord::patientName, "Doe^Jane ", true},
        {"the name with trailing empty components", &InstanceRecord::patientName, "Doe^Jane^^", true},
        {"the name in capitals with an empty component", &InstanceRecord::patientName, "DOE^JANE^", true},
        {"the name with more components than a name has", &InstanceRecord::patientName, "Doe^Jane^^^^^", true},
        {"the name with an empty group", &InstanceRecord::patientName, "Doe^Jane=", true},
        {"the name with empty components before an empty group", &InstanceRecord::patientName, "Doe^Jane^^=^^", true},
        {"another name with the same first group", &InstanceRecord::patientName, "Doe^Jane=Roe", false},
        {"another name that ends like it", &InstanceRecord::patientName, "Doe^Jane^X", false},
        {"another patient ID", &InstanceRecord::patientID, "P2", false},
        {"another study", &InstanceRecord::studyInstanceUID, "1.2.4", false},
        {"another series", &InstanceRecord::seriesInstanceUID, "1.2.3.5", false},
        {"another instance", &InstanceRecord::sopInstanceUID, "1.2.3.4.6", false},
        {"another SOP class", &InstanceRecord::sopClassUID, "1.2.840.10008.5.1.4.1.1.4", false},
    };
    for (const auto& c : cases) {
        InstanceRecord copy = stored;
        copy.*c.key = c.value;
        copy.relPath = "/srv/store/copy.dcm";
        std::list<std::string> older;
        // The older-copy look-up finds the stored row only where the case counts as the same
        // instance.
        dal.GetStringList(OlderCopyStatement(copy, SqlDialect::MySql), older);
        EXPECT_EQ(c.same, !older.empty()) << c.what;
        // Undone at once: every case meets the one stored row.
        std::unique_ptr<DalTransaction> transaction = dal.BeginTransaction();
        // The insert must succeed exactly where the look-up found nothing, so key and look-up
        // agree case by case.
        EXPECT_EQ(!c.same, dal.InsertUnlessDuplicate(InsertInstanceStatement(copy))) << c.what;
    }

    // An empty key (NULL) equals an empty key, in the look-up and in the key alike, and no value.
    for (auto empty : {&InstanceRecord::patientName, &InstanceRecord::patientID}) {
        InstanceRecord anonymous = stored;
        anonymous.*empty = "";
        for (int send = 0; send < 2; ++send) {
            std::list<std::string> older;
            dal.GetStringList(OlderCopyStatement(anonymous, SqlDialect::MySql), older);
            EXPECT_EQ(send == 1, !older.empty()) << anonymous.patientID;
            EXPECT_EQ(send == 0, dal.InsertUnlessDuplicate(InsertInstanceStatement(anonymous))) << anonymous.patientID;
        }
    }
    // A row that other software wrote with '' for the empty key is the same instance too.
    database.Run("INSERT INTO DICOM_FILES (patient_name, patient_id, study_instance_uid, series_instance_uid, "
                 "sop_class_uid, sop_instance_uid) VALUES ('Doe^Jane', '', '1.2.3', '1.2.3.4', "
                 "'1.2.840.10008.5.1.4.1.1.2', '1.2.3.4.9');");
    InstanceRecord written = stored;
    written.patientID.clear();
    written.sopInstanceUID = "1.2.3.4.9";
    std::list<std::string> found;
    // The look-up must find exactly the row written with '' for the patient ID, and the insert
    // must be refused by it.
    dal.GetStringList(OlderCopyStatement(written, SqlDialect::MySql), found);
    EXPECT_EQ(1u, found.size());
    EXPECT_FALSE(dal.InsertUnlessDuplicate(InsertInstanceStatement(written)));
    // Rows with a task of the database's are never replaced: they may repeat.
    database.Run("UPDATE DICOM_FILES SET task_id = 7 WHERE patient_name IS NOT NULL AND patient_id IS NOT NULL;");
    EXPECT_TRUE(dal.InsertUnlessDuplicate(InsertInstanceStatement(stored)));
    EXPECT_FALSE(dal.InsertUnlessDuplicate(InsertInstanceStatement(stored)));
    // The longest keys, four bytes a character, fit the key.
    InstanceRecord longest = stored;
    longest.patientName.clear();
    // 324 four-byte characters make a name of 1296 bytes. All IDs and UIDs are 64 characters long.
    for (int i = 0; i < 324; ++i)
        longest.patientName += "\xF0\x9F\x98\x80";
    longest.patientID = std::string(64, 'p');
    longest.sopInstanceUID = longest.studyInstanceUID = longest.seriesInstanceUID = longest.sopClassUID =
        std::string(64, '9');
    EXPECT_TRUE(dal.InsertUnlessDuplicate(InsertInstanceStatement(longest)));
    EXPECT_FALSE(dal.InsertUnlessDuplicate(InsertInstanceStatement(longest)));
    // The rows are: the first stored row, one each for the empty name and the empty ID, the row
    // written with '', the resend beside the task row, and the longest: 6. The loop's cases were
    // rolled back.
    EXPECT_EQ(6, dal.GetInt("SELECT COUNT(*) FROM DICOM_FILES"));
    EXPECT_TRUE(events.empty());
}

// The database's two copies of the rule for names, the key column and PersonNameKey, give every name
// the rule's form, whatever the session's regex flags and sql_mode, the table opened again under them.
TEST_F(MariaDbSchema, NameKeysAreTheRuleForNamesWhateverTheSessionsSettings)
{
    std::string insert = "INSERT INTO DICOM_FILES (id, patient_name, study_instance_uid, series_instance_uid, "
                         "sop_class_uid, sop_instance_uid) VALUES ";
    std::string expected;
    // Every name case becomes row i + 1, so ids run from 1 in table order and line up with the
    // expected text.
    for (size_t i = 0; i < kPersonNameCases.size(); ++i) {
        const PersonNameCase& c = kPersonNameCases[i];
        const std::string id = std::to_string(i + 1);
        // Written as hexadecimal: no setting of the session reads it another way.
        insert += (i ? ", (" : "(") + id + ", CONVERT(X'" + HexOf(c.name) + "' USING utf8mb4), '1.2', '1.2.3', "
                  "'1.2.4', '1.2.3." + id + "')";
        // Each expected line is the id, then the stored key column and PersonNameKey's result,
        // both in hex. Both must equal the case's key.
        expected += id + "\t" + HexOf(c.key) + "\t" + HexOf(c.key) + "\n";
        // The case table itself must agree with the rule: its key is its name with trailing empty
        // components removed.
        EXPECT_EQ(HexOf(WithoutTrailingEmptyComponents(c.name)), HexOf(c.key)) << c.name;
    }
    const std::string allFlags = "'DOTALL,DUPNAMES,EXTENDED,EXTENDED_MORE,EXTRA,MULTILINE,UNGREEDY'";
    const std::string sessions[] = {
        "",
        "SET default_regex_flags = 'EXTENDED';",
        "SET default_regex_flags = 'EXTENDED_MORE';",
        "SET default_regex_flags = 'MULTILINE';",
        "SET default_regex_flags = 'DOTALL';",
        "SET default_regex_flags = 'UNGREEDY';",
        "SET default_regex_flags = 'DUPNAMES,EXTRA';",
        "SET default_regex_flags = 'MULTILINE,DOTALL,UNGREEDY';",
        "SET default_regex_flags = " + allFlags + ";",
        "SET sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES');",
        "SET sql_mode = 'NO_BACKSLASH_ESCAPES,ANSI_QUOTES,PIPES_AS_CONCAT'; SET default_regex_flags = " + allFlags + ";",
    };
    // Each session reopens the table, replaces its rows with the same insert, and prints the keys.
    // The output must match for every combination of settings.
    for (const std::string& settings : sessions) {
        std::string output;
        const int code = privatedb::RunClient(
            "--batch --skip-column-names " + database.Name(),
            settings + "FLUSH TABLES DICOM_FILES; DELETE FROM DICOM_FILES; " + insert +
                "; SELECT id, HEX(patient_name_key), HEX(PersonNameKey(patient_name)) FROM DICOM_FILES ORDER BY id;",
            output);
        // A non-zero exit prints the settings and the client's output, so a rejected statement
        // shows which session caused it.
        EXPECT_EQ(0, code) << settings << "\n" << output;
        EXPECT_EQ(expected, output) << settings;
    }
}

namespace {

// A store whose first insert the database gave up in a conflict, and a rival sender that commits the
// same instance on its own connection just before the replacement's delete.
class RivalBeforeTheDelete : public ODBC_DAL {
public:
    // The rival record is copied and inserted later, from the overridden Execute.
    RivalBeforeTheDelete(const std::string& connectionString, const InstanceRecord& rival)
        : ODBC_DAL("/srv/corvane", connectionString), rival_(rival)
    {
    }

    // Only the first call throws the conflict. Every later call goes to the real insert, so a
    // caller that tries again gets through.
    bool InsertUnlessDuplicate(const SqlStatement& sql) override
    {
        if (!conflicted_) {
            conflicted_ = true;
            throw TransactionConflict("Deadlock found when trying to get lock");
        }
        return ODBC_DAL::InsertUnlessDuplicate(sql);
    }

    // The rival is sent only once, on the first statement whose display text begins with "delete
    // from DICOM_FILES", and just before that delete runs.
    int Execute(const SqlStatement& sql) override
    {
        if (!rivalSent_ && sql.Display().rfind("delete from DICOM_FILES", 0) == 0) {
            rivalSent_ = true;
            // Another thread is outside this one's transaction: the rival's row commits at once.
            std::thread([this] { ODBC_DAL::InsertUnlessDuplicate(InsertInstanceStatement(rival_)); }).join();
        }
        return ODBC_DAL::Execute(sql);
    }

private:
    InstanceRecord rival_;
    // Set by the first InsertUnlessDuplicate; from then on inserts pass through.
    bool conflicted_ = false;
    // Set when the rival is sent, so later deletes run unchanged.
    bool rivalSent_ = false;
};

}  // namespace

// Read committed locks no gap: the rival's row is deleted by the replacement although its look-up
// found none. The replacement runs again and names it, so the rival's file is not left unaccounted.
TEST_F(MariaDbSchema, ARowAnotherSenderCommitsDuringAReplacementIsNamedAsTheOlderCopy)
{
    // Rival and mine share all six keys and differ only in rel_path.
    const InstanceRecord rival = Instance("/srv/store/rival.dcm");
    InstanceRecord mine = Instance("/srv/store/mine.dcm");

    RivalBeforeTheDelete dal(database.ConnectionString(), rival);
    // The returned path is the older copy the caller must account for. Here it must be the
    // rival's, whose row the replacement removed.
    EXPECT_EQ("/srv/store/rival.dcm", RegisterDicomFile(dal, mine));
    // Exactly one row remains for the instance, and it holds mine's path.
    EXPECT_EQ(1, dal.GetInt("SELECT COUNT(*) FROM DICOM_FILES"));
    EXPECT_EQ("/srv/store/mine.dcm", dal.GetString("SELECT rel_path FROM DICOM_FILES"));
    EXPECT_TRUE(events.empty());
}

// A removal, one statement of many instances in any order, leaves each study and series row with the
// values of its latest instance still on record, and takes the row with its last one.
TEST_F(MariaDbSchema, RemovalsInEitherOrderLeaveTheRowsOfTheLatestInstanceOnRecord)
{
    // Two series whose values change in blocks, names with and without empty components.
    std::string rows;
    for (int i = 1; i <= 300; ++i) {
        const std::string series = (i / 50) % 2 ? "1.2.3.2" : "1.2.3.1";
        rows += std::string(rows.empty() ? "" : ",") + "(" + std::to_string(i) + ", 'Doe^Jane" +
                (i % 7 ? "" : "^^") + "', 'P1', '1.2.3', '" + series + "', '1.2.3.4." + std::to_string(i) +
                "', '1.2.840.10008.5.1.4.1.1.2', 'A" + std::to_string(i / 30) + "', '" +
                (series == "1.2.3.1" ? "CT" : "MR") + "', '" + std::to_string(i / 40) + "')";
    }
    database.Run("INSERT INTO DICOM_FILES (id, patient_name, patient_id, study_instance_uid, series_instance_uid, "
                 "sop_instance_uid, sop_class_uid, accession_number, modality, series_number) VALUES " + rows + ";");
    const std::string studyRows = "SELECT 'study', study_instance_uid, patient_name, patient_id, accession_number "
                                  "FROM DICOM_STUDIES ORDER BY 2;";
    const std::string seriesRows = "SELECT 'series', series_instance_uid, study_instance_uid, patient_id, modality, "
                                   "series_number FROM DICOM_SERIES ORDER BY 2;";
    // The expected study values come from each study's highest remaining id. The study row's name
    // is compared with the name key, and '' is turned to NULL.
    const std::string latestStudies =
        "SELECT 'study', study_instance_uid, NULLIF(patient_name_key, ''), patient_id, accession_number FROM "
        "DICOM_FILES WHERE id IN (SELECT MAX(id) FROM DICOM_FILES GROUP BY study_instance_uid) ORDER BY 2;";
    const std::string latestSeries =
        "SELECT 'series', series_instance_uid, study_instance_uid, patient_id, modality, series_number FROM "
        "DICOM_FILES WHERE id IN (SELECT MAX(id) FROM DICOM_FILES GROUP BY series_instance_uid) ORDER BY 2;";
    // Deletes in a transaction that is rolled back, so every removal starts from the same 300
    // rows. The client prints the actual rows, then a "--" line, then the expected rows.
    auto after = [&](const std::string& removal, const std::string& order) {
        std::string output;
        EXPECT_EQ(0, privatedb::RunClient("-N " + database.Name(),
                                          "START TRANSACTION; DELETE FROM DICOM_FILES WHERE " + removal +
                                              " ORDER BY id " + order + ";" + studyRows + seriesRows +
                                              "SELECT '--';" + latestStudies + latestSeries + "ROLLBACK;",
                                          output))
            << output;
        // The +3 skips "--\n", leaving the expected rows alone in the second part.
        const size_t cut = output.find("--\n");
        EXPECT_NE(std::string::npos, cut) << output;
        // What the rows hold, and what they should hold.
        return std::make_pair(output.substr(0, cut), output.substr(cut + 3));
    };
    // Removals cover the newest rows, the oldest rows, a whole series, and every third row
    // scattered through both series.
    for (const char* removal : {"id > 100", "id <= 200", "series_instance_uid = '1.2.3.2'", "id % 3 = 0"}) {
        const auto newestFirst = after(removal, "DESC");
        const auto oldestFirst = after(removal, "ASC");
        // Deleting newest first must leave rows equal to the latest remaining instances. Deleting
        // oldest first must end in the same rows, so the order of a single statement's deletes
        // does not matter.
        EXPECT_EQ(newestFirst.second, newestFirst.first) << removal;
        EXPECT_NE("", newestFirst.first) << removal;
        EXPECT_EQ(oldestFirst.first, newestFirst.first) << removal;
    }
    // The last instance takes the rows with it.
    EXPECT_EQ("", after("id > 0", "DESC").first);
}

// A database made by an earlier version, brought to this version as the README gives it.
class MariaDbUpgrade : public MariaDbSchema {
protected:
    static std::string File(const std::string& path)
    {
        // A missing file records a failed expectation and yields an empty string, so the test goes
        // on and fails later rather than crashing.
        std::ifstream in(path);
        EXPECT_TRUE(in) << path;
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The database's output of `sql`, one line per row.
    std::string Answer(const std::string& sql)
    {
        std::string output;
        // -N drops column headers, so the output is tab-separated values with one line per row.
        EXPECT_EQ(0, privatedb::RunClient("-N " + database.Name(), sql, output)) << output;
        return output;
    }

    // Every object as the server shows it: tables and sequences by SHOW CREATE TABLE (without the next
    // AUTO_INCREMENT value), views, routines and triggers by their definitions.
    std::string Objects()
    {
        // The first query writes one SHOW CREATE TABLE statement per table or sequence. Its
        // header-free output is then run as SQL ahead of the view, routine, parameter and trigger
        // queries.
        const std::string shows = Answer("SELECT CONCAT('SHOW CREATE TABLE ', TABLE_NAME, ';') FROM "
                                         "INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
                                         "TABLE_TYPE <> 'VIEW' ORDER BY TABLE_NAME;");
        const std::string objects = Answer(
            shows +
            "SELECT TABLE_NAME, VIEW_DEFINITION FROM INFORMATION_SCHEMA.VIEWS WHERE TABLE_SCHEMA = DATABASE() "
            "ORDER BY 1; SELECT ROUTINE_TYPE, ROUTINE_NAME, DTD_IDENTIFIER, ROUTINE_DEFINITION FROM "
            "INFORMATION_SCHEMA.ROUTINES WHERE ROUTINE_SCHEMA = DATABASE() ORDER BY 2; SELECT SPECIFIC_NAME, "
            "PARAMETER_NAME, DTD_IDENTIFIER FROM INFORMATION_SCHEMA.PARAMETERS WHERE SPECIFIC_SCHEMA = DATABASE() "
            "ORDER BY 1, ORDINAL_POSITION; SELECT TRIGGER_NAME, ACTION_TIMING, EVENT_MANIPULATION, "
            "ACTION_STATEMENT FROM INFORMATION_SCHEMA.TRIGGERS WHERE TRIGGER_SCHEMA = DATABASE() ORDER BY 1;");
        // The next AUTO_INCREMENT value depends on the rows inserted, not on the definition, so it
        // is removed before definitions are compared.
        return std::regex_replace(objects, std::regex(" AUTO_INCREMENT=[0-9]+"), "");
    }

    // An empty database of the same name, then `sql` in it.
    void MakeEarlier(const std::string& sql)
    {
        std::string output;
        // The database is rebuilt under the same name with utf8mb4_unicode_ci, so the connection
        // string still reaches it.
        ASSERT_EQ(0, privatedb::RunClient("", "DROP DATABASE " + database.Name() + "; CREATE DATABASE " +
                                                  database.Name() + " CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;",
                                          output))
            << output;
        database.Run(sql);
    }

    // The README's command: the three files through one client session.
    std::string UpgradeText()
    {
        const std::string schema = MARIADB_SCHEMA;
        // The folder keeps its trailing '/'. For example, a schema at /x/schema/mariadb.sql gives
        // /x/schema/.
        const std::string folder = schema.substr(0, schema.rfind('/') + 1);
        // The order matters: upgrade statements first, then the full schema, then the level views.
        return File(folder + "mariadb-upgrade.sql") + File(schema) + File(folder + "mariadb-level-views.sql");
    }

    // The earliest tables the plug-in shipped.
    static std::string Earliest() { return File(PROJECT_SOURCE_DIR "/tests/odbc/fixtures/earliest-mariadb-tables.sql"); }
};

// Earlier databases: the first schema's tables (old collations, a non-unique key of the six keys, image
// ids from a table, a study date index, MPPS without a unique key) and the one before this version (its
// name key trimmed only trailing "^", its study rows kept first values). Of the rows an earlier key held
// apart for one instance the newest stays, a row with a task stays; everything else is kept, and the
// image ids go on after those handed out.
TEST_F(MariaDbUpgrade, GivesEveryEarlierDatabaseThisVersionsObjectsAndKeepsItsRows)
{
    // Taken from the freshly loaded schema before any earlier database replaces it. Every upgrade
    // must end with exactly these definitions.
    const std::string made = Objects();
    EXPECT_NE(std::string::npos, made.find("UNIQUE KEY `DICOM_FILES_INSTANCE`")) << made;
    // The first three rows are one instance under the new key, their names differing only in empty
    // components and groups. The third has task 5 and stays. The second is the newest without a
    // task, so it survives and the first goes. The fourth is a separate instance.
    const std::string rows =
        "INSERT INTO DICOM_FILES (patient_name, patient_id, study_instance_uid, series_instance_uid, "
        " sop_instance_uid, sop_class_uid, accession_number, rel_path, image_id, task_id, study_date_time) VALUES "
        " ('Kato^Ken^^=Y^^', 'P1', '1.2.3', '1.2.3.4', '1.2.3.4.1', '1.2', 'A1', 'first.dcm', 7, NULL, NULL),"
        " ('Kato^Ken=Y', 'P1', '1.2.3', '1.2.3.4', '1.2.3.4.1', '1.2', 'A2', 'second.dcm', 8, NULL, NULL),"
        " ('Kato^Ken=Y', 'P1', '1.2.3', '1.2.3.4', '1.2.3.4.1', '1.2', 'A4', 'task.dcm', 9, 5, NULL),"
        " ('Kato^Ken', 'P1', '1.2.3', '1.2.3.4', '1.2.3.4.2', '1.2', 'A3', 'other.dcm', 3, NULL, "
        "  '2024-03-15 10:15:30.250');"
        "INSERT INTO MPPS (sop_instance_uid, pps_status, pps_start_datetime) VALUES "
        " ('1.2.9', 'COMPLETED', '2024-03-15 10:15:30.250');"
        "INSERT INTO STORAGE_COMMIT_REQUEST (scm_source_ae, scm_transaction_uid) VALUES ('PEER', '1.2.8');";
    const struct {
        const char* name;
        std::string earlier;
        // The earliest database's IMAGE_IDS table reached 11, so the next id is 12. The previous
        // database's highest image_id is 9, so its next id is 10.
        const char* nextImageId;
    } cases[] = {
        {"earliest",
         Earliest() + "INSERT INTO IMAGE_IDS (image_id, study_uid, series_uid) VALUES (11, '1.2.3', '1.2.3.4');"
                      "INSERT INTO MPPS (sop_instance_uid, pps_status) VALUES ('1.2.9', 'IN PROGRESS');" + rows,
         "12"},
        {"previous",
         File(MARIADB_SCHEMA) + File(PROJECT_SOURCE_DIR "/plugin/schema/mariadb-level-views.sql") +
             "DROP TRIGGER DICOM_FILES_ADDED; DROP TRIGGER DICOM_FILES_REMOVED; DROP TABLE DICOM_STUDIES;"
             "ALTER TABLE DICOM_FILES DROP KEY DICOM_FILES_INSTANCE, DROP COLUMN patient_name_key,"
             " ADD COLUMN patient_name_key VARCHAR(324) AS (TRIM(TRAILING '^' FROM IFNULL(patient_name, ''))) "
             " PERSISTENT, ADD UNIQUE KEY DICOM_FILES_INSTANCE (sop_instance_uid, sop_class_uid, "
             " series_instance_uid, study_instance_uid, patient_id_key, patient_name_key, replaceable);" + rows,
         "10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeEarlier(c.earlier);
        // The upgrade runs twice on each database. Running it again over an upgraded database must
        // change neither objects nor rows.
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(run);
            database.Run(UpgradeText());
            EXPECT_EQ(made, Objects());
            EXPECT_EQ("second.dcm\t8\ntask.dcm\t9\nother.dcm\t3\n",
                      Answer("SELECT rel_path, image_id FROM DICOM_FILES ORDER BY id;"));
            // The study row takes the latest instance's values: the name Kato^Ken, accession A3,
            // and the date and time split from study_date_time. The time is printed as DICOM text.
            EXPECT_EQ("1.2.3\tKato^Ken\tA3\t2024-03-15\t101530.25\n",
                      Answer("SELECT study_instance_uid, patient_name, accession_number, study_date, study_time "
                             "FROM DICOM_STUDIES;"));
            EXPECT_EQ("1\n", Answer("SELECT COUNT(*) FROM DICOM_SERIES;"));
            // The earliest database holds an IN PROGRESS and a COMPLETED row for 1.2.9. Only one
            // row may remain, and it is the COMPLETED one with its start time.
            EXPECT_EQ("COMPLETED\t2024-03-15 10:15:30.250000\n",
                      Answer("SELECT pps_status, pps_start_datetime FROM MPPS;"));
            EXPECT_EQ("PEER\t0\n", Answer("SELECT scm_source_ae, response_retry_count FROM "
                                           "UNFINISHED_STORAGE_COMMIT_REQUESTS;"));
        }
        // NEXTVAL consumes a value, so it is read once, after both runs.
        EXPECT_EQ(std::string(c.nextImageId) + "\n", Answer("SELECT NEXTVAL(IMAGE_ID_SEQUENCE);"));
        // And it stores as a new database does.
        ODBC_DAL dal("/srv/corvane", database.ConnectionString());
        InstanceRecord again = Instance("/srv/store/again.dcm");
        again.patientName = "Kato^Ken=Y";
        again.sopInstanceUID = "1.2.3.4.1";
        again.sopClassUID = "1.2";
        // Sending again the instance kept as second.dcm names second.dcm as its older copy, and
        // the row count stays at 3.
        EXPECT_EQ("second.dcm", RegisterDicomFile(dal, again));
        EXPECT_EQ(3, dal.GetInt("SELECT COUNT(*) FROM DICOM_FILES"));
    }
    EXPECT_TRUE(events.empty());
}

// The upgrade finds the rows an earlier key held apart through an index: the rows it reads grow as a
// study's rows, not as their square (as a join through the study's index would read them).
TEST_F(MariaDbUpgrade, ReadsAStudysRowsInProportionToTheirNumber)
{
    // Loads n instances plus a resend of every tenth one under a name with an empty group. After
    // the upgrade, n rows must remain.
    auto reads = [&](int instances) {
        const std::string n = std::to_string(instances);
        MakeEarlier(Earliest() +
                    "INSERT INTO DICOM_FILES (patient_name, patient_id, study_instance_uid, series_instance_uid, "
                    " sop_instance_uid, sop_class_uid, image_id, rel_path) SELECT 'Kato^Ken', 'P1', '1.2.3', "
                    " '1.2.3.4', CONCAT('1.2.3.4.', seq), '1.2', seq, CONCAT(seq, '.dcm') FROM seq_1_to_" + n + ";"
                    // Every tenth instance sent again, its name with an empty group at its end.
                    "INSERT INTO DICOM_FILES (patient_name, patient_id, study_instance_uid, series_instance_uid, "
                    " sop_instance_uid, sop_class_uid, image_id, rel_path) SELECT 'Kato^Ken=', 'P1', '1.2.3', "
                    " '1.2.3.4', CONCAT('1.2.3.4.', seq), '1.2', seq, CONCAT(seq, 'again.dcm') FROM seq_1_to_" + n +
                    " WHERE seq % 10 = 0;");
        // The HANDLER_READ counters are session totals, summed in the same client session that ran
        // the upgrade.
        const std::string output =
            Answer(UpgradeText() + "SELECT 'reads', SUM(VARIABLE_VALUE) FROM INFORMATION_SCHEMA.SESSION_STATUS "
                                   "WHERE VARIABLE_NAME LIKE 'HANDLER_READ%';");
        EXPECT_EQ(n + "\n", Answer("SELECT COUNT(*) FROM DICOM_FILES;"));
        const size_t at = output.rfind("reads\t");
        EXPECT_NE(std::string::npos, at) << output;
        // The +6 skips "reads\t". If the line is missing, 0 is returned after a failed
        // expectation.
        return at == std::string::npos ? 0.0 : std::stod(output.substr(at + 6));
    };
    const double some = reads(500);
    const double twice = reads(1000);
    EXPECT_GT(some, 0.0);
    // Doubling the instances must less than triple the reads. Growth in proportion gives about 2
    // times; growth as the square gives about 4.
    EXPECT_LT(twice, 3 * some) << some << " rows read for 500 instances, " << twice << " for 1000";
}

TEST_F(MariaDbSchema, QueryViewsAnswerInTheirFieldTypes)
{
    // Storage root 1 is /srv/store, which the move records below prefix to each rel_path.
    database.Run("INSERT INTO CONFIGURATION VALUES (1, 'storage_root_id', '1');"
                 "INSERT INTO STORAGE_ROOTS VALUES (1, '/srv/store');");
    const char* insert =
        "INSERT INTO DICOM_FILES (patient_name, patient_id, patient_birth_date, study_instance_uid, study_date_time, "
        "modality, series_instance_uid, sop_instance_uid, sop_class_uid, transfer_syntax_uid, rel_path) VALUES (";
    // Two instances of one study, in series of their own with modalities CT and MR.
    for (const char* modality : {"CT", "MR"}) {
        SqlStatement sql(insert);
        sql.Text("M\xC3\xBCller^Hans").Sql(",").Text("P1").Sql(",").Text("1970-01-02").Sql(",").Text("1.2.3");
        sql.Sql(",").Text("2024-03-15 10:15:30.250").Sql(",").Text(modality).Sql(",").Text(std::string("1.2.3.") + modality);
        sql.Sql(",").Text(std::string("1.2.3.9.") + modality).Sql(",").Text("1.2.840.10008.5.1.4.1.1.2").Sql(",");
        sql.Text("1.2.840.10008.1.2.1").Sql(",").Text(std::string("1.2.3/") + modality + ".dcm").Sql(")");
        EXPECT_EQ(1, Dal().Execute(sql));
    }
    auto rows = Rows(SqlStatement("select PatientName, StudyDate, StudyTime, ModalitiesInStudy, "
                                  "NumberOfStudyRelatedSeries, PatientBirthDate from CFIND_STUDY_VIEW where PatientName like ")
                         .Text("M\xC3\xBC%"));
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ("M\xC3\xBCller^Hans", rows[0][0]);
    // The C++ escape gives CT\MR: both modalities joined by one backslash.
    EXPECT_EQ("CT\\MR", rows[0][3]);
    EXPECT_EQ("2", rows[0][4]);

    std::unique_ptr<IResultsIterator> it =
        Dal().Query("select StudyDate, StudyTime, NumberOfStudyRelatedInstances from CFIND_STUDY_VIEW", nullptr, false);
    ASSERT_FALSE(it->IsEnd());
    IFindResult* row = it->Current();
    EXPECT_EQ(FieldDate, row->Current()->Type());
    // A FieldDate value is read as a DBDATE through Value().
    const DBDATE* date = static_cast<const DBDATE*>(row->Current()->Value());
    EXPECT_EQ(2024, date->year);
    EXPECT_EQ(15, date->day);
    row->MoveNext();
    // The study time is its DICOM text, fraction and all.
    EXPECT_EQ(FieldString, row->Current()->Type());
    EXPECT_EQ("101530.25", row->Current()->ToString());
    row->MoveNext();
    // NumberOfStudyRelatedInstances comes back as a long, not as text.
    EXPECT_EQ(FieldLong, row->Current()->Type());

    std::list<MoveFileRecord> files;
    Dal().GetMoveFileRecords(SqlStatement("select file_path, SOPClassUID, SOPInstanceUID, TransferSyntaxUID from "
                                          "CMOVE_STUDY_VIEW where StudyInstanceUID like ")
                                 .Text("1.2.3"),
                             files);
    ASSERT_EQ(2u, files.size());
    // The file path is the storage root joined to rel_path: /srv/store plus 1.2.3/CT.dcm.
    EXPECT_EQ("/srv/store/1.2.3/CT.dcm", files.front().filePath);
    EXPECT_EQ("1.2.840.10008.1.2.1", files.front().transferSyntaxUID);
}

TEST_F(MariaDbSchema, WorklistProceduresAnswerByKeysAndStation)
{
    // Procedure 1 has a step for MOD1 and one with an empty station. Procedure 2's step has a NULL
    // station. Procedure 3's step is for MOD2 alone.
    database.Run(
        "INSERT INTO MWL_REQUESTED_PROCEDURES (id, accession_number, patient_name, patient_id, patient_birth_date, "
        "patient_sex, study_instance_uid, requested_procedure_desc, requested_procedure_id) VALUES "
        "(1, 'A1', 'SMITH^JOHN', 'P1', '1970-01-02', 'M', '1.2.1', 'CT head', 'RP1'),"
        "(2, 'A2', 'SMYTHE^ANN', 'P2', '1980-05-06', 'F', '1.2.2', 'MR knee', 'RP2'),"
        "(3, 'A3', 'SMITH^OTHER', 'P3', '1990-01-01', 'M', '1.2.3', 'CT chest', 'RP3');"
        "INSERT INTO MWL_SCHEDULED_STEPS (requested_procedure, scheduled_station_ae, modality, start_datetime, sps_id) "
        "VALUES (1, 'MOD1', 'CT', '2024-03-15 08:30:00', 'S1'), (1, '', 'MR', '2024-03-15 09:00:00', 'S2'),"
        "(2, NULL, 'MR', '2024-03-16 10:00:00', 'S3'), (3, 'MOD2', 'CT', '2024-03-17 10:00:00', 'S4');");
    // After the station come ten text arguments. The name is the second and the birth date the
    // fourth; the rest are empty.
    auto worklist = [&](const std::string& name, const std::string& birthDate) {
        SqlStatement sql("CALL getModalityWorklistResponse(");
        sql.Text("MOD1");
        const std::string values[] = {"", name, "", birthDate, "", "", "", "", "", ""};
        for (const std::string& value : values)
            sql.Sql(",").Text(value);
        return Rows(sql.Sql(")"));
    };
    EXPECT_EQ(2u, worklist("", "").size());  // procedure 3 is for another station only
    auto smith = worklist("SMITH%", "");
    ASSERT_EQ(1u, smith.size());
    EXPECT_EQ("SMITH^JOHN", smith[0][1]);
    EXPECT_EQ("1", smith[0].back());  // the id the steps are asked for by
    // With station MOD1, procedures 1 (born 1970) and 2 (born 1980) are candidates. "19750101-"
    // keeps only 1980 and "-19750101" keeps only 1970.
    EXPECT_EQ(1u, worklist("", "19750101-").size());
    EXPECT_EQ(1u, worklist("", "-19750101").size());
    // A name carrying a backslash, a quote and SQL must match nothing rather than widen the query.
    EXPECT_EQ(0u, worklist("\\' OR 1=1 #", "").size());

    auto steps = [&](int parent, const char* modality) {
        SqlStatement sql("CALL getMwlSchedProcStep(");
        // The arguments are station, parent procedure id, then the modality, or NULL for any
        // modality.
        sql.Text("MOD1").Sql(",").Integer(parent).Sql(",");
        if (modality)
            sql.Text(modality);
        else
            sql.Null();
        return Rows(sql.Sql(")"));
    };
    // Procedure 1 yields both steps, MOD1's and the one with an empty station.
    EXPECT_EQ(2u, steps(1, nullptr).size());
    auto ct = steps(1, "CT");
    ASSERT_EQ(1u, ct.size());
    EXPECT_EQ("MOD1", ct[0][0]);
    // Procedure 3's only step is for MOD2, so station MOD1 gets none.
    EXPECT_EQ(0u, steps(3, nullptr).size());
}

TEST_F(MariaDbSchema, StorageCommitmentViewsListWhatStillNeedsAResult)
{
    // Port 70000 is above 65535, and the request below must still read it back whole. Only
    // instance 1.9.1 is on file, so it counts as succeeded and 1.9.2 as failed.
    database.Run("INSERT INTO DICOM_APPLICATIONS VALUES ('PEER', 'peer.host', 70000);"
                 "INSERT INTO DICOM_FILES (sop_class_uid, sop_instance_uid) VALUES ('1.2.840.10008.5.1.4.1.1.2', '1.9.1');");
    Dal().Execute(SqlStatement("insert into STORAGE_COMMIT_REQUEST (scm_source_ae, scm_transaction_uid, scm_kind) values (")
                      .Text("PEER").Sql(",").Text("1.5.5").Sql(",").Text("1").Sql(")"));
    int id = Dal().GetRequiredInt(SqlStatement("select scm_id from STORAGE_COMMIT_REQUEST where scm_transaction_uid = ")
                                      .Text("1.5.5"));
    // A new request starts with a retry count of 0.
    EXPECT_EQ(0, Dal().GetInt(SqlStatement("select response_retry_count from STORAGE_COMMIT_REQUEST where scm_id = ")
                                  .Integer(id)));
    for (const char* instance : {"1.9.1", "1.9.2"})
        Dal().Execute(SqlStatement("insert into STORAGE_COMMIT_REQUEST_INSTANCES (scm_id, sop_class_uid, sop_instance_uid) values (")
                          .Integer(id).Sql(",").Text("1.2.840.10008.5.1.4.1.1.2").Sql(",").Text(instance).Sql(")"));

    std::list<CommitRequest> requests;
    Dal().GetCommitRequests(SqlStatement("select * from UNFINISHED_STORAGE_COMMIT_REQUESTS where scm_transaction_uid = ")
                                .Text("1.5.5"),
                            requests);
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ(id, requests.front().scmId);
    EXPECT_EQ("PEER", requests.front().aeTitle);
    EXPECT_EQ("peer.host", requests.front().host);
    EXPECT_EQ(70000, requests.front().port);
    EXPECT_EQ("1.5.5", requests.front().transactionUID);

    SopReferenceList committed, failed;
    Dal().GetInstancePairs(SqlStatement("select * from STORAGE_COMMIT_SUCCEEDED_INSTANCES where scm_id=").Integer(id), committed);
    Dal().GetInstancePairs(SqlStatement("select * from STORAGE_COMMIT_FAILED_INSTANCES where scm_id=").Integer(id), failed);
    EXPECT_EQ((SopReferenceList{{"1.2.840.10008.5.1.4.1.1.2", "1.9.1"}}), committed);
    EXPECT_EQ((SopReferenceList{{"1.2.840.10008.5.1.4.1.1.2", "1.9.2"}}), failed);

    // Queuing the request must put a WORK_QUEUE row carrying its scm_id.
    Dal().Execute(SqlStatement("CALL QueueTaskFromSCM(").Integer(id).Sql(")"));
    EXPECT_EQ(id, Dal().GetInt("SELECT scm_id FROM WORK_QUEUE"));

    // Sent: no longer unfinished.
    EXPECT_EQ(1, Dal().Execute(SqlStatement("update STORAGE_COMMIT_REQUEST set response_status = 3 where scm_id = ").Integer(id)));
    requests.clear();
    Dal().GetCommitRequests("select * from UNFINISHED_STORAGE_COMMIT_REQUESTS", requests);
    EXPECT_TRUE(requests.empty());

    // The steps of a performed step go with it.
    database.Run("INSERT INTO MPPS (id, sop_instance_uid) VALUES (5, '1.7');"
                 "INSERT INTO MPPS_SPS (mpps_id, sps_id) VALUES (5, 'S1'), (5, 'S2');");
    // Deleting the performed step must also remove both of its MPPS_SPS rows.
    EXPECT_EQ(1, Dal().Execute(SqlStatement("delete from MPPS where sop_instance_uid = ").Text("1.7")));
    EXPECT_EQ(0, Dal().GetInt("SELECT COUNT(*) FROM MPPS_SPS"));
}

TEST_F(MariaDbSchema, ProfilesAreReadIntoAssociationParameters)
{
    // G1 lists ts_order 2 before 1. CT has profile ids 5, 3 and 4, and id 4 names a group that
    // does not exist. SEG uses JLS. LOST names only the missing group.
    database.Run(
        "INSERT INTO TRANSFER_SYNTAX_GROUP VALUES ('G1', 2, '1.2.840.10008.1.2'), ('G1', 1, '1.2.840.10008.1.2.1'),"
        "('JLS', 1, '1.2.840.10008.1.2.4.80');"
        "INSERT INTO DCM_PROFILES VALUES (5, 'CT', '1.2.840.10008.5.1.4.1.1.2', 'G1'),"
        "(3, 'CT', '1.2.840.10008.5.1.4.1.1.4', 'G1'), (4, 'CT', '1.2.840.10008.5.1.4.1.1.66.4', 'NOGROUP'),"
        "(7, 'SEG', '1.2.840.10008.5.1.4.1.1.66.4', 'JLS'), (8, 'LOST', '1.2.840.10008.5.1.4.1.1.7', 'NOGROUP');"
        "INSERT INTO PCONTEXTS_BY_AETITLE VALUES ('CT', 'MOD1', 'CORVANE');");
    DcmAssociationConfiguration* configuration = Dal().GetAssociationConfiguration();
    ASSERT_NE(nullptr, configuration);
    EXPECT_TRUE(configuration->isKnownProfile("CT"));
    EXPECT_TRUE(configuration->isKnownProfile("SEG"));

    T_ASC_Parameters* parameters = nullptr;
    ASSERT_TRUE(ASC_createAssociationParameters(&parameters, ASC_DEFAULTMAXPDU).good());
    ASSERT_TRUE(configuration->setAssociationParameters("CT", *parameters).good());
    // CT's ids 3 and 5 give two contexts. Id 4 has no transfer syntaxes and gives none.
    ASSERT_EQ(2, ASC_countPresentationContexts(parameters));
    T_ASC_PresentationContext context;
    ASSERT_TRUE(ASC_getPresentationContext(parameters, 0, &context).good());
    EXPECT_STREQ("1.2.840.10008.5.1.4.1.1.4", context.abstractSyntax);  // id 3 before id 5
    ASSERT_EQ(2, context.transferSyntaxCount);
    EXPECT_STREQ("1.2.840.10008.1.2.1", context.proposedTransferSyntaxes[0]);  // ts_order 1 first
    EXPECT_STREQ("1.2.840.10008.1.2", context.proposedTransferSyntaxes[1]);
    ASC_destroyAssociationParameters(&parameters);

    // Through the plug-in's own opening, as the server's accept step asks.
    testsupport::TempDir dir;
    std::ofstream(dir.File("corvane.ini")) << "[DB]\nConnectionString=" << database.ConnectionString() << "\n";
    setenv("CORVANE_PROGRAM_PATH", dir.File("corvane").c_str(), 1);
    EXPECT_EQ("CT", GetProfileName("MOD1", "CORVANE"));
    EXPECT_EQ("", GetProfileName("MOD1", "OTHER"));
    // A quote in the calling title must find no profile.
    EXPECT_EQ("", GetProfileName("MOD1' OR '1'='1", "CORVANE"));
    ProfileContextList contexts;
    GetProfileContextList("CT", contexts);
    EXPECT_EQ(4u, contexts.size());
    EXPECT_STREQ("mssql/mysql", Database().GetName());
    EXPECT_NE(nullptr, Database().GetAssociationConfiguration());
    unsetenv("CORVANE_PROGRAM_PATH");
}

TEST_F(MariaDbSchema, EmptyProfileTablesSwitchProfilesOff)
{
    {
        // With no transfer syntax groups, profiles are switched off before DCM_PROFILES is ever
        // queried, so no line names it.
        testsupport::CapturedLog log(LOG_DEBUG);
        ODBC_DAL dal("/srv/corvane", database.ConnectionString());
        EXPECT_EQ(nullptr, dal.GetAssociationConfiguration());
        EXPECT_TRUE(log.Contains("No Transfer Syntax Groups found in DB. Profile based association configuration is disabled."));
        EXPECT_FALSE(log.Contains("DCM_PROFILES"));
    }
    // Once a group exists, the profile query runs and its SQL is logged. Empty profiles still
    // switch profiles off.
    database.Run("INSERT INTO TRANSFER_SYNTAX_GROUP VALUES ('G1', 1, '1.2.840.10008.1.2');");
    testsupport::CapturedLog log(LOG_DEBUG);
    ODBC_DAL dal("/srv/corvane", database.ConnectionString());
    EXPECT_EQ(nullptr, dal.GetAssociationConfiguration());
    EXPECT_TRUE(log.Contains("No DCM Profiles found in DB. Profile based association configuration is disabled."));
    EXPECT_TRUE(log.Contains("SQL: SELECT id, profile_name, sop_class_uid, ts_group from DCM_PROFILES order by profile_name, id"));
}

TEST_F(OdbcDalTest, MissingProfileTablesFailTheOpening)
{
    database.Run("DROP TABLE DCM_PROFILES; INSERT INTO TRANSFER_SYNTAX_GROUP VALUES ('G1', 1, '1.2.840.10008.1.2');");
    try {
        ODBC_DAL dal("/srv/corvane", database.ConnectionString());
        FAIL() << "opened without DCM_PROFILES";
    } catch (const DbError& e) {
        // find returning 0 means the message begins with this text, the failed profile query.
        EXPECT_EQ(0, std::string(e.what()).find(
                         "error in performing sql command:SELECT id, profile_name, sop_class_uid, ts_group from DCM_PROFILES"))
            << e.what();
    }
    // The failed query is reported through the error reporter exactly once.
    EXPECT_EQ(1u, events.size());
}
