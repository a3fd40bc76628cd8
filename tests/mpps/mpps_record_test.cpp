/*
 * Checks how an MppsRecord is filled from create and set datasets, how dates are checked against
 * the calendar, how date folders and unique file names are formed, and the SQL the statement
 * builders produce. CreateDataset builds one dataset with patient, station and timing attributes
 * plus two scheduled steps added by AddStep. FillFromCreate reads all of it. UpdateFromSet reads
 * only status, description, type description and end date and time, and records in `carried` which
 * of those the dataset held. The statement test then sets `carried` by hand to choose the columns
 * an update writes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>

#include "plugin/mpps/calendar_date.h"
#include "plugin/mpps/mpps_file_name.h"
#include "plugin/mpps/mpps_record.h"
#include "plugin/mpps/mpps_statements.h"
#include "support/test_support.h"

namespace {

// Appends one scheduled-step item whose accession number and requested procedure ID are built from
// spsID, so "2" gives "ACC2" and "RP2". The requested procedure description holds a non-ASCII byte
// and no character set is named.
void AddStep(DcmDataset& dataset, const std::string& study, const std::string& spsID)
{
    DcmItem* item = nullptr;
    // Position -2 makes DCMTK create a new item at the end, so each call adds one item after the
    // earlier ones. If the lookup fails, ASSERT_TRUE returns from this void helper.
    ASSERT_TRUE(dataset.findOrCreateSequenceItem(DCM_ScheduledStepAttributesSequence, item, -2).good());
    item->putAndInsertString(DCM_StudyInstanceUID, study.c_str());
    item->putAndInsertString(DCM_AccessionNumber, ("ACC" + spsID).c_str());
    item->putAndInsertString(DCM_RequestedProcedureID, ("RP" + spsID).c_str());
    item->putAndInsertString(DCM_RequestedProcedureDescription, "Chest \xC4rzte");
    item->putAndInsertString(DCM_ScheduledProcedureStepID, spsID.c_str());
    item->putAndInsertString(DCM_ScheduledProcedureStepDescription, ("Step " + spsID).c_str());
}

// No Specific Character Set is put in, so the create test's expected values show single-byte text
// coming back as UTF-8.
DcmDataset CreateDataset()
{
    DcmDataset dataset;
    dataset.putAndInsertString(DCM_PatientName, "M\xFCller^Hans");  // Latin-1, no character set named
    dataset.putAndInsertString(DCM_PatientID, "P1");
    dataset.putAndInsertString(DCM_PatientSex, "M");
    // This is not a real calendar date (30 February), so the record must store an empty birth
    // date.
    dataset.putAndInsertString(DCM_PatientBirthDate, "19700230");
    dataset.putAndInsertString(DCM_PerformedProcedureStepID, "PPS1");
    dataset.putAndInsertString(DCM_PerformedStationAETitle, "MODALITY");
    dataset.putAndInsertString(DCM_PerformedStationName, "CT1");
    dataset.putAndInsertString(DCM_PerformedLocation, "Room 1");
    dataset.putAndInsertString(DCM_PerformedProcedureStepStartDate, "20240305");
    // The fraction .25 must come out as .250000 in the record's start timestamp.
    dataset.putAndInsertString(DCM_PerformedProcedureStepStartTime, "101500.25");
    dataset.putAndInsertString(DCM_PerformedProcedureStepStatus, "IN PROGRESS");
    dataset.putAndInsertString(DCM_PerformedProcedureStepDescription, "Head");
    dataset.putAndInsertString(DCM_PerformedProcedureTypeDescription, "CT Head");
    dataset.putAndInsertString(DCM_Modality, "CT");
    dataset.putAndInsertString(DCM_StudyID, "S1");
    AddStep(dataset, "1.2.3.1", "1");
    AddStep(dataset, "1.2.3.2", "2");
    return dataset;
}

// No end date or time is present, so stepEnd stays empty. The steps must keep the order in which
// AddStep appended them.
TEST(MppsRecord, CreateReadsTopLevelTextsInUtf8DatesAndStepsInItemOrder)
{
    DcmDataset dataset = CreateDataset();
    MppsRecord record("1.2.3.4");
    record.FillFromCreate(&dataset);
    EXPECT_EQ("1.2.3.4", record.sopInstanceUID);
    EXPECT_EQ("M\xC3\xBCller^Hans", record.patientName);
    EXPECT_EQ("", record.patientBirthDate) << "30 February is written as NULL";
    EXPECT_EQ("2024-03-05 10:15:00.250000", record.stepStart);
    EXPECT_EQ("", record.stepEnd);
    EXPECT_EQ("PPS1", record.stepID);
    EXPECT_EQ("MODALITY", record.stationAETitle);
    EXPECT_EQ("CT1", record.stationName);
    EXPECT_EQ("Room 1", record.location);
    EXPECT_EQ("IN PROGRESS", record.status);
    EXPECT_EQ("CT Head", record.typeDescription);
    ASSERT_EQ(2u, record.scheduledSteps.size());
    EXPECT_EQ("1.2.3.1", record.scheduledSteps.front().studyInstanceUID);
    EXPECT_EQ("Chest \xC3\x84rzte", record.scheduledSteps.front().requestedProcedureDescription);
    EXPECT_EQ("2", record.scheduledSteps.back().spsID);
    EXPECT_EQ("Step 2", record.scheduledSteps.back().spsDescription);
    EXPECT_EQ("ACC2", record.scheduledSteps.back().accessionNumber);
}

// Although the dataset carries every create attribute, a set may change only status, description,
// type description and end. Patient, start and steps stay at their defaults.
TEST(MppsRecord, SetReadsOnlyItsFourFields)
{
    DcmDataset dataset = CreateDataset();
    dataset.putAndInsertString(DCM_PerformedProcedureStepStatus, "COMPLETED");
    dataset.putAndInsertString(DCM_PerformedProcedureStepEndDate, "20240305");
    // A four-digit time is expected to come out with zero seconds: 11:30:00.000000.
    dataset.putAndInsertString(DCM_PerformedProcedureStepEndTime, "1130");
    // With ISO_IR 192 named, the description is already UTF-8 and must pass through unchanged.
    dataset.putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
    dataset.putAndInsertString(DCM_PerformedProcedureStepDescription, "K\xC3\xB6pf");
    MppsRecord record("1.2.3.4");
    record.UpdateFromSet(&dataset);
    EXPECT_EQ("COMPLETED", record.status);
    EXPECT_EQ("K\xC3\xB6pf", record.description);
    EXPECT_EQ("CT Head", record.typeDescription);
    EXPECT_EQ("2024-03-05 11:30:00.000000", record.stepEnd);
    EXPECT_TRUE(record.carried.status && record.carried.description && record.carried.typeDescription &&
                record.carried.end);
    EXPECT_EQ("", record.patientName);
    EXPECT_EQ("", record.stepStart);
    EXPECT_TRUE(record.scheduledSteps.empty());
}

// Each attribute is put alone with an empty value, and only its own carried flag may become true.
// The end time has no flag, so alone it sets none.
TEST(MppsRecord, SetCarriesWhatItHoldsEvenEmpty)
{
    const struct {
        const char* name;
        DcmTagKey tag;
        bool MppsRecord::SetAttributes::*carried;
    } attributes[] = {
        {"status", DCM_PerformedProcedureStepStatus, &MppsRecord::SetAttributes::status},
        {"description", DCM_PerformedProcedureStepDescription, &MppsRecord::SetAttributes::description},
        {"type", DCM_PerformedProcedureTypeDescription, &MppsRecord::SetAttributes::typeDescription},
        {"end date", DCM_PerformedProcedureStepEndDate, &MppsRecord::SetAttributes::end},
        {"end time alone", DCM_PerformedProcedureStepEndTime, nullptr},
    };
    for (const auto& attribute : attributes) {
        SCOPED_TRACE(attribute.name);
        DcmDataset dataset;
        dataset.putAndInsertString(attribute.tag, "");
        MppsRecord record("1.2.3.4");
        record.UpdateFromSet(&dataset);
        for (const auto& other : attributes) {
            if (other.carried) {
                // For the end-time case attribute.carried is nullptr, so every comparison is false
                // and every flag is expected false.
                EXPECT_EQ(other.carried == attribute.carried, record.carried.*other.carried) << other.name;
            }
        }
    }
}

// The Gregorian rules are exercised: 2024 and 2000 are leap years, 2023 is not, and 1900 is not
// because it is a century not divisible by 400. A time after a valid date is kept. April 31 and
// the empty string both give empty.
TEST(MppsRecord, DatesOutsideTheCalendarAreNull)
{
    const struct {
        const char* value;
        const char* expected;
    } cases[] = {{"2024-02-29", "2024-02-29"}, {"2023-02-29", ""}, {"1900-02-29", ""}, {"2000-02-29 01:02:03.000",
                  "2000-02-29 01:02:03.000"}, {"1970-04-31", ""}, {"1970-12-31", "1970-12-31"}, {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, CalendarDateOrNull(c.value)) << c.value;
}

// Compact and dotted dates both map to YYYY/MM/DD. Empty or unparseable input, including month 13,
// falls back to today's folder, which is always 10 characters.
TEST(MppsFileName, DateFolderOfTheStartDateOrToday)
{
    std::string folder;
    MakeDateFolder("20240305", folder);
    EXPECT_EQ("2024/03/05", folder);
    MakeDateFolder("1999.12.31", folder);
    EXPECT_EQ("1999/12/31", folder);
    std::string today;
    MakeDateFolder("", today);
    ASSERT_EQ(10u, today.size());
    for (const char* notADate : {"2024", "20241305", "tomorrow"}) {
        MakeDateFolder(notADate, folder);
        EXPECT_EQ(today, folder) << notADate;
    }
}

// MakeUniqueFileName appends the first letter from A to Z whose file does not yet exist, plus
// ".dcm". Once all 26 exist it returns false and leaves the name unchanged.
TEST(MppsFileName, LettersAToZThenNoName)
{
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir.File("MPPS/2024/03/05"));
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::string name = "MPPS/2024/03/05/1.2.3";
        ASSERT_TRUE(MakeUniqueFileName(dir.Path(), name));
        EXPECT_EQ(std::string("MPPS/2024/03/05/1.2.3") + letter + ".dcm", name);
        // The file is created so that the next call must skip this letter.
        std::ofstream(dir.File(name)) << "x";
    }
    std::string name = "MPPS/2024/03/05/1.2.3";
    EXPECT_FALSE(MakeUniqueFileName(dir.Path(), name));
    EXPECT_EQ("MPPS/2024/03/05/1.2.3", name);
}

// Statement text uses bound parameters, so a quote in a value never appears in Text. Display shows
// each value quoted with quotes doubled, and an empty string shows as (null).
TEST(MppsStatements, DisplayTextsWithEveryValueBound)
{
    MppsRecord record("1.2.3.4");
    record.patientName = "O'Brien^Pat";
    record.stepStart = "2024-03-05 10:15:00.000";
    record.status = "COMPLETED";
    record.relPath = "MPPS/2024/03/05/1.2.3.4A.dcm";
    const SqlStatement insert = InsertMppsStatement(record);
    // One bound value for each of the 17 inserted columns.
    EXPECT_EQ(17u, insert.Values().size());
    EXPECT_EQ(std::string::npos, insert.Text().find("O'Brien"));
    EXPECT_EQ("insert into MPPS ( sop_instance_uid, patient_name, patient_id, patient_sex, patient_birth_date, pps_id,"
              " performed_station_ae_title, performed_station_name, performed_location, pps_start_datetime, pps_status,"
              " pps_desc, performed_procedure_type_desc, pps_end_datetime, modality, study_id, rel_path) values"
              " ('1.2.3.4','O''Brien^Pat',(null),(null),(null),(null),(null),(null),(null),'2024-03-05 10:15:00.000',"
              "'COMPLETED',(null),(null),(null),(null),(null),'MPPS/2024/03/05/1.2.3.4A.dcm')",
              insert.Display());
    // An N-SET with all four; with some; with none: its path only.
    record.carried = {true, true, true, true};
    EXPECT_EQ("update MPPS set  pps_status = 'COMPLETED', pps_desc = (null), performed_procedure_type_desc = (null),"
              " pps_end_datetime = (null), rel_path = 'MPPS/2024/03/05/1.2.3.4A.dcm'"
              " where sop_instance_uid = '1.2.3.4'",
              UpdateMppsStatement(record).Display());
    // The flags are in order status, description, type description, end. This pattern selects only
    // pps_desc and pps_end_datetime; rel_path is always written.
    record.carried = {false, true, false, true};
    EXPECT_EQ("update MPPS set  pps_desc = (null), pps_end_datetime = (null), rel_path = 'MPPS/2024/03/05/1.2.3.4A.dcm'"
              " where sop_instance_uid = '1.2.3.4'",
              UpdateMppsStatement(record).Display());
    record.carried = {};
    EXPECT_EQ("update MPPS set  rel_path = 'MPPS/2024/03/05/1.2.3.4A.dcm' where sop_instance_uid = '1.2.3.4'",
              UpdateMppsStatement(record).Display());
    // The parent id is bound as a number, unquoted; only accessionNumber is set, so the other
    // columns show as (null).
    MppsSpsItem item;
    item.accessionNumber = "A'1";
    EXPECT_EQ("insert into MPPS_SPS ( mpps_id, study_instance_uid, accession_number, requested_procedure_id,"
              " requested_procedure_desc, sps_id, sps_desc) values (7,(null),'A''1',(null),(null),(null),(null))",
              InsertMppsSpsStatement(7, item).Display());
    // Both statements are keyed by the record's SOP instance UID alone.
    EXPECT_EQ("select rel_path from MPPS where sop_instance_uid = '1.2.3.4'",
              ReplacedMppsPathStatement(record).Display());
    EXPECT_EQ("delete from MPPS where sop_instance_uid = '1.2.3.4'", DeleteMppsStatement(record).Display());
}

}  // namespace
