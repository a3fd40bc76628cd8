/*
 * Checks the SQL text that the storing plug-in builds for each dialect, by comparing Display()
 * against the expected text. Each test starts from Record(), changes a few fields, and for the
 * bound form also looks at Text() and Values(). The fixture's apostrophes show quote doubling in
 * every output, and its empty accession number shows how empty values are written.
 */
#include <gtest/gtest.h>

#include "plugin/storing/register_dicom_file.h"
#include "plugin/storing/storage_location_call.h"

namespace {

// "O'Brien" and "P'1" have to come out as 'O''Brien^Pat' and 'P''1'. imageId 17 and relPath
// reappear verbatim in the insert.
InstanceRecord Record()
{
    InstanceRecord r;
    r.patientName = "O'Brien^Pat";
    r.patientID = "P'1";
    r.patientBirthDate = "1970-01-02";
    r.patientSex = "M";
    r.studyInstanceUID = "1.2.3";
    r.studyID = "S1";
    r.studyDateTime = "2024-03-15 10:15:30.250";
    r.accessionNumber = "";
    r.modality = "CT";
    r.seriesNumber = "4";
    r.seriesInstanceUID = "1.2.3.4";
    r.instanceNumber = "5";
    r.sopInstanceUID = "1.2.3.4.5";
    r.sopClassUID = "1.2.840.10008.5.1.4.1.1.2";
    r.transferSyntaxUID = "1.2.840.10008.1.2.1";
    r.sourceAETitle = "MODALITY";
    r.relPath = "/srv/store/1.2.3/1.2.3.4/17.dcm";
    r.imageId = 17;
    return r;
}

TEST(StorageLocationCall, SqlServerBatchTextWithItsValuesBound)
{
    InstanceRecord r = Record();
    r.patientName.clear();
    r.patientBirthDate.clear();
    // false selects the SQL Server batch. Cleared name and birth date are written as (null), while
    // the empty accession number stays ''.
    const SqlStatement sql = StorageLocationStatement(r, false);
    EXPECT_EQ("DECLARE @aeTitle NVARCHAR (128)\n"
              " DECLARE @accessionNumber NVARCHAR (128)\n"
              " DECLARE @MrN NVARCHAR (128)\n"
              " DECLARE @patientName NVARCHAR(128)\n"
              " DECLARE @patientSex NVARCHAR(128)\n"
              " DECLARE @patientBirthdate DATETIME\n"
              " DECLARE @StudyDate DATETIME\n"
              " DECLARE @studyUID NVARCHAR(128)\n"
              " DECLARE @seriesUID NVARCHAR(128)\n"
              " DECLARE @imageID BIGINT\n"
              " DECLARE @filepath NVARCHAR(512)\n"
              " DECLARE @Status INT\n"
              " SET @aeTitle = 'MODALITY'\n"
              " SET @accessionNumber = ''\n"
              " SET @MrN = 'P''1'\n"
              " SET @patientName = (null)\n"
              " SET @patientSex = 'M'\n"
              " SET @patientBirthdate = (null)\n"
              " SET @StudyDate = '2024-03-15 10:15:30.250'\n"
              " SET @studyUID = '1.2.3'\n"
              " SET @seriesUID = '1.2.3.4'\n"
              "exec getDicomStorageLocation  @aeTitle, @accessionNumber, @MrN, @patientName, @patientSex, "
              "@patientBirthdate, @StudyDate, @studyUID, @seriesUID, @imageID OUT, @filepath OUT, @Status OUT\n"
              " select @imageID as imageId, @filepath as filePath, @Status as Status",
              sql.Display());
    // No value stands in the text the server parses.
    EXPECT_EQ(sql.Text().find("P'1"), std::string::npos);
    // The 9 values are the 9 SET lines, including the two nulls. The output variables bind
    // nothing.
    EXPECT_EQ(9u, sql.Values().size());
}

TEST(StorageLocationCall, MySqlFamilyCallsWithSessionVariablesAndSelectsThem)
{
    // true gives the MySQL family form: all inputs inline, outputs in session variables that the
    // second statement selects.
    EXPECT_EQ("CALL getDicomStorageLocation('MODALITY', '', 'P''1', 'O''Brien^Pat', 'M', '1970-01-02', "
              "'2024-03-15 10:15:30.250', '1.2.3', '1.2.3.4', @imageID, @filepath, @Status);\n"
              "select @imageID as imageId, @filepath as filePath, @Status as Status",
              StorageLocationStatement(Record(), true).Display());
}

TEST(StorageLocationCall, OnlyAbsolutePathsThatNeverClimbAreAccepted)
{
    // ".." inside a component ("..dcm", "a..b") passes. Only a whole ".." component is rejected,
    // along with empty, relative and backslash paths.
    const struct {
        const char* path;
        bool accepted;
    } cases[] = {
        {"/srv/store/1.2.3/17.dcm", true}, {"/srv/store/..dcm/a..b/x.dcm", true}, {"", false},
        {"srv/store/17.dcm", false},       {"/srv/store/../etc/x", false},        {"/srv/store/..", false},
        {"../x.dcm", false},               {"\\srv\\x.dcm", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.accepted, IsAcceptableStoragePath(c.path)) << c.path;
}

TEST(RegisterDicomFile, StatementsMatchTheSixKeysOfRowsWithoutTask)
{
    // MySQL and MariaDB: the unique key's own columns, the name in the form its key column holds.
    InstanceRecord padded = Record();
    // The trailing empty components "^^=^" are dropped in the key, so the MySQL where clause
    // compares patient_name_key with 'O''Brien^Pat'. This matches kPersonNameCases, where
    // "A^^=^^=" becomes "A".
    padded.patientName = "O'Brien^Pat^^=^";
    const std::string unique =
        " where sop_instance_uid = '1.2.3.4.5' and sop_class_uid = '1.2.840.10008.5.1.4.1.1.2'"
        " and series_instance_uid = '1.2.3.4' and study_instance_uid = '1.2.3' and patient_id_key = 'P''1'"
        " and patient_name_key = 'O''Brien^Pat' and replaceable = 1";
    // "for update" locks the matching row until the transaction ends.
    EXPECT_EQ("select rel_path from DICOM_FILES " + unique + " for update",
              OlderCopyStatement(padded, SqlDialect::MySql).Display());
    // SQLite works on the raw column with rtrim of '^' and IFNULL, and it requires task_id IS NULL
    // instead of replaceable = 1.
    EXPECT_EQ("delete from DICOM_FILES" + unique, DeleteOlderCopyStatement(padded, SqlDialect::MySql).Display());
    // SQLite: its unique index's expressions.
    EXPECT_EQ("delete from DICOM_FILES where rtrim(IFNULL(patient_name, ''), '^') = 'O''Brien^Pat'"
              " and IFNULL(patient_id, '') = 'P''1' and study_instance_uid = '1.2.3'"
              " and series_instance_uid = '1.2.3.4' and sop_class_uid = '1.2.840.10008.5.1.4.1.1.2'"
              " and sop_instance_uid = '1.2.3.4.5' and task_id IS NULL",
              DeleteOlderCopyStatement(padded, SqlDialect::SQLite).Display());
    // SQL Server: the six columns; an empty key matches the rows where it is empty (NULL) too.
    const std::string keys =
        " where patient_name = 'O''Brien^Pat' and patient_id = 'P''1' and study_instance_uid = '1.2.3'"
        " and series_instance_uid = '1.2.3.4' and sop_class_uid = '1.2.840.10008.5.1.4.1.1.2'"
        " and sop_instance_uid = '1.2.3.4.5' and task_id IS NULL";
    // SQL Server uses the unpadded Record() name and compares the plain columns.
    EXPECT_EQ("select rel_path from DICOM_FILES " + keys, OlderCopyStatement(Record(), SqlDialect::SqlServer).Display());
    InstanceRecord anonymous = Record();
    anonymous.patientName.clear();
    anonymous.patientID.clear();
    const SqlStatement lookUp = OlderCopyStatement(anonymous, SqlDialect::SqlServer);
    // find() == 0 means Display starts with this text. An empty name or ID becomes an "IS NULL OR
    // = ''" clause.
    EXPECT_EQ(0u, lookUp.Display().find("select rel_path from DICOM_FILES  where (patient_name IS NULL OR "
                                        "patient_name = '') and (patient_id IS NULL OR patient_id = '') and "
                                        "study_instance_uid = '1.2.3'"))
        << lookUp.Display();
    // Of the six keys, only the four UIDs bind a value; the two empty keys bind none.
    EXPECT_EQ(4u, lookUp.Values().size());
    // For MySQL, empty keys simply compare with ''.
    EXPECT_NE(std::string::npos, OlderCopyStatement(anonymous, SqlDialect::MySql).Display().find(
                                     "patient_id_key = '' and patient_name_key = '' and replaceable = 1"));
}

// Unlike the call, the insert writes the empty accession number as (null). image_id 17 goes in
// unquoted.
TEST(RegisterDicomFile, InsertHasEighteenColumnsOrTwentyWithASiteValue)
{
    const std::string columns =
        "insert into DICOM_FILES (patient_name,patient_id,patient_birth_date,patient_sex,study_instance_uid,"
        "study_id,study_date_time,accession_number,modality,series_number,series_instance_uid,instance_number,"
        "sop_instance_uid,sop_class_uid,transfer_syntax_uid,source_ae_title,image_id,rel_path";
    const std::string values =
        "'O''Brien^Pat','P''1','1970-01-02','M','1.2.3','S1','2024-03-15 10:15:30.250',(null),'CT','4',"
        "'1.2.3.4','5','1.2.3.4.5','1.2.840.10008.5.1.4.1.1.2','1.2.840.10008.1.2.1','MODALITY',17,"
        "'/srv/store/1.2.3/1.2.3.4/17.dcm'";
    EXPECT_EQ(columns + ") values (" + values + ")", InsertInstanceStatement(Record()).Display());
    InstanceRecord custom = Record();
    custom.custom2 = "site";
    // Setting custom2 adds both custom columns, and the unset custom1 goes in as (null).
    EXPECT_EQ(columns + ",custom1,custom2) values (" + values + ",(null),'site')",
              InsertInstanceStatement(custom).Display());
}

}  // namespace
