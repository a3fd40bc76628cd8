/*
 * Tests the conversion of study dates and times into the database text form, the conversion of a
 * text element to UTF-8 by the dataset's Specific Character Set, and the filling of an
 * InstanceRecord from a dataset. The table-driven tests build a fresh DcmDataset for each case, so
 * no element or log line carries over from one case to the next. The record test uses the
 * site_values helpers to build the private nested sequences, and it expects the custom fields to
 * be filled only when the site flag is true.
 */
#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include "plugin/storing/dataset_text.h"
#include "plugin/storing/fill_instance_record.h"
#include "plugin/storing/sql_date_time.h"
#include "site_values.h"
#include "support/test_support.h"

namespace {

using storingtest::AddSiteValues;
using storingtest::InsertItem;

TEST(SqlDateTime, DatesAndTimesInTheDatabaseForm)
{
    // An empty expected string means the value was refused. An unreadable or empty time leaves the
    // date alone, while a bad date such as month 13 empties both results even when the time is
    // good.
    const struct {
        const char* date;  // null: absent
        const char* time;
        const char* dateOnly;
        const char* dateTime;
    } cases[] = {
        {"20240315", "101530.25", "2024-03-15", "2024-03-15 10:15:30.250000"},
        {"20240315", "093015.123456", "2024-03-15", "2024-03-15 09:30:15.123456"},
        {"20240315", "235959.999999", "2024-03-15", "2024-03-15 23:59:59.999999"},
        {"20240315", nullptr, "2024-03-15", "2024-03-15"},
        {"2024.03.15", "10:15:30", "2024-03-15", "2024-03-15 10:15:30.000000"},
        {"20240315", "0915", "2024-03-15", "2024-03-15 09:15:00.000000"},
        {"20240315", "not a time", "2024-03-15", "2024-03-15"},
        {"20240315", "", "2024-03-15", "2024-03-15"},
        {"20241345", "101530", "", ""},
        {"yesterday", "101530", "", ""},
        {"", "101530", "", ""},
        {nullptr, "101530", "", ""},
    };
    for (const auto& c : cases) {
        DcmDataset dataset;
        if (c.date)
            dataset.putAndInsertString(DCM_StudyDate, c.date);
        if (c.time)
            dataset.putAndInsertString(DCM_StudyTime, c.time);
        // Names the case in failure output, with "-" standing for an element that was left out.
        const std::string label = std::string(c.date ? c.date : "-") + " " + (c.time ? c.time : "-");
        EXPECT_EQ(c.dateOnly, DateElementToSql(DCM_StudyDate, dataset)) << label;
        EXPECT_EQ(c.dateTime, DateTimeElementsToSql(DCM_StudyDate, DCM_StudyTime, dataset)) << label;
    }
    // Traced: 30.25 seconds becomes "30.250000", always with six fractional digits. With no date
    // only the time is formatted, and with neither the result is empty.
    OFTime time(10, 15, 30.25);
    EXPECT_EQ("10:15:30.250000", FormatSqlDateTime(nullptr, &time));
    EXPECT_EQ("", FormatSqlDateTime(nullptr, nullptr));
}

TEST(DatasetText, TextsReachUtf8FromTheirCharacterSet)
{
    // In these cases, bytes that do not read in the declared set, or a set that is not known,
    // become U+FFFD and raise a warning naming PatientName.
    const struct {
        const char* characterSet;  // null: none
        std::string value;
        std::string utf8;
        bool warned;
    } cases[] = {
        {nullptr, "M\xFCller^Hans", "M\xC3\xBCller^Hans", false},
        {"ISO_IR 100", "M\xFCller^Hans", "M\xC3\xBCller^Hans", false},
        {"ISO_IR 6", "M\xFCller", "M\xC3\xBCller", false},
        {"ISO_IR 192", "M\xC3\xBCller", "M\xC3\xBCller", false},
        {"ISO_IR 144", "\xD1\xDE\xD2", "\xD0\xB1\xD0\xBE\xD0\xB2", false},  // Cyrillic
        {"ISO_IR 192", "M\xFCller", "M\xEF\xBF\xBDller", true},
        {"NO SUCH SET", "M\xFCller", "M\xEF\xBF\xBDller", true},
        {"ISO_IR 192", "Plain", "Plain", false},
        {"\\ISO 2022 IR 87", "Yamada^Tarou=\x1B$B;3ED\x1B(B", "Yamada^Tarou=\xE5\xB1\xB1\xE7\x94\xB0", false},
        // an escape sequence that does not read is never kept
        {"\\ISO 2022 IR 87", "Yamada\x1B$Z", "Yamada\xEF\xBF\xBD$Z", true},
    };
    for (const auto& c : cases) {
        DcmDataset dataset;
        if (c.characterSet)
            dataset.putAndInsertString(DCM_SpecificCharacterSet, c.characterSet);
        // Built with an explicit length, so the raw bytes pass through unchanged.
        dataset.putAndInsertOFStringArray(DCM_PatientName, OFString(c.value.c_str(), c.value.size()));
        // Capture starts before DatasetText is built, so any warning raised while the text is read
        // is caught.
        testsupport::CapturedLog log(LOG_WARNING);
        DatasetText text(dataset);
        EXPECT_EQ(c.utf8, text.Value(DCM_PatientName, "\\^=")) << (c.characterSet ? c.characterSet : "none");
        EXPECT_EQ(c.warned, log.Contains("PatientName")) << log.Text();
    }
}

TEST(FillInstanceRecord, TopLevelValuesAndSiteValuesOnlyWithTheSiteOption)
{
    DcmDataset dataset;
    dataset.putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 100");
    // As several modalities write it: the same name as "Müller^Hans".
    dataset.putAndInsertString(DCM_PatientName, "M\xFCller^Hans^^^");
    dataset.putAndInsertString(DCM_PatientID, "P1");
    dataset.putAndInsertString(DCM_PatientBirthDate, "19700102");
    dataset.putAndInsertString(DCM_StudyDate, "20240315");
    dataset.putAndInsertString(DCM_StudyTime, "101530.25");
    dataset.putAndInsertString(DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.88.33");
    dataset.putAndInsertString(DCM_SOPInstanceUID, "1.2.3.4.5");
    // Expected to fill custom1 only when the site flag is true.
    dataset.putAndInsertString(DcmTag(0x6005, 0x1010, EVR_LO), "fallback one");
    AddSiteValues(dataset, "first", nullptr);
    // A nested study UID is never the instance's.
    DcmItem* nested = new DcmItem();
    nested->putAndInsertString(DCM_StudyInstanceUID, "9.9.9");
    // The study UID sits only inside the sequence, so the top-level studyInstanceUID is expected
    // to stay empty.
    InsertItem(dataset, DCM_ReferencedStudySequence, nested);

    InstanceRecord plain;
    // With the flag false, both custom fields stay empty even though the site values are present.
    FillInstanceRecord(plain, dataset, false);
    EXPECT_EQ("M\xC3\xBCller^Hans", plain.patientName);
    EXPECT_EQ("P1", plain.patientID);
    EXPECT_EQ("1970-01-02", plain.patientBirthDate);
    EXPECT_EQ("2024-03-15 10:15:30.250000", plain.studyDateTime);
    EXPECT_EQ("", plain.studyInstanceUID);
    EXPECT_EQ("1.2.3.4.5", plain.sopInstanceUID);
    EXPECT_EQ("", plain.custom1);
    EXPECT_EQ("", plain.custom2);

    InstanceRecord site;
    FillInstanceRecord(site, dataset, true);
    EXPECT_EQ("fallback one", site.custom1);
    EXPECT_EQ("first", site.custom2);

    DcmDataset ctDataset;
    ctDataset.putAndInsertString(DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.2");
    // The same private creator and element in a CT instance is expected to leave custom1 empty.
    ctDataset.putAndInsertString(DcmTag(0x7FE1, 0x1010, EVR_LO), "only for reports");
    AddSiteValues(ctDataset, "first", "second");
    InstanceRecord ct;
    FillInstanceRecord(ct, ctDataset, true);
    EXPECT_EQ("", ct.custom1);
    EXPECT_EQ("second", ct.custom2);
}

}  // namespace
