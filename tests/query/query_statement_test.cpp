/*
 * Table-driven tests check the statement text that the query plugin builds for C-FIND and C-MOVE
 * requests against a SqliteQueryDatabase. Each case fills a QueryKeys list, and a nested list for
 * sequence keys, through a lambda. It then passes them with a fresh ValueFromatter and
 * SqlStatement to BuildFindSql or BuildMoveFileSql. The rendered SqlStatement::Display() text, or
 * a marker string when the build fails, is compared with the case's expected text. A last test
 * calls ValueFromatter directly, kind by kind and through FormatField over a key list.
 */
#include <gtest/gtest.h>

#include <functional>

#include "plugin/query/find_sql.h"
#include "plugin/query/value_fromatter.h"
#include "plugin/retrieve/move_file_list.h"
#include "query_keys.h"
#include "sqlite_query_database.h"

namespace {

// Passed as the SOP class; with kWorklistFind the builder emits a getModalityWorklistResponse call
// instead of a select, as the worklist cases show.
const char kStudyRootFind[] = "1.2.840.10008.5.1.4.1.2.2.1";
const char kWorklistFind[] = "1.2.840.10008.5.1.4.31";

// One C-FIND expectation; the what label is streamed into the failure message so a failing row can
// be told apart.
struct FindCase {
    const char* what;
    const char* sopClass;
    const char* level;
    // Receives both lists so a case can attach the nested one to a key with Sequence.
    std::function<void(QueryKeys& keys, QueryKeys& nested)> keys;
    // When non-null, FindText also passes parent id 42, which shows up in the expected text as
    // "<column> = 42" or as the 42 argument of a procedure call.
    const char* parentColumn;
    const char* expected;
};

// The statement's display form, or what BuildFindSql said instead of a statement.
std::string FindText(DAL& dal, const FindCase& c)
{
    // Built fresh on each call so keys from one case never reach another.
    QueryKeys keys;
    QueryKeys nested;
    c.keys(keys, nested);
    ValueFromatter formatter;
    SqlStatement sql;
    // Set by BuildFindSql but not checked here; only the returned kind and the statement text are
    // compared.
    bool unapplied = false;
    // The parent id is -1 when the case has no parent column; the two failure kinds become marker
    // strings so they can be compared like statement texts.
    switch (BuildFindSql(dal, formatter, sql, "MOD1", &keys, c.sopClass, c.level, unapplied, c.parentColumn,
                         c.parentColumn ? 42 : -1)) {
    case FindSql::NoView:
        return "(no view)";
    case FindSql::NothingSelected:
        return "(nothing selected)";
    case FindSql::Statement:
        break;
    }
    // Display inlines the bound values, which is why expected texts carry quoted literals instead
    // of placeholders.
    return sql.Display();
}

const char* const kNone = nullptr;

// The select list names every key the view has, in key order, repeats included. The where clause
// joins the valued keys with "and". Keys the view lacks are dropped. A level that matches no view,
// including one that is not a plain name, yields "(no view)".
const FindCase kFindCases[] = {
    {"study by name and date range", kStudyRootFind, "STUDY",
     [](QueryKeys& k, QueryKeys&) { k.Text("PatientName", "SMITH*").Text("StudyDate", "20200101-20200131", FieldDate); },
     nullptr,
     "select CFIND_STUDY_VIEW.PatientName, CFIND_STUDY_VIEW.StudyDate from CFIND_STUDY_VIEW where PatientName like "
     "'SMITH%' and StudyDate between '20200101' and '20200131';"},
    {"key named in another case", kStudyRootFind, "STUDY",
     [](QueryKeys& k, QueryKeys&) { k.Text("patientname", "X"); }, nullptr,
     "select CFIND_STUDY_VIEW.patientname from CFIND_STUDY_VIEW where patientname = 'X';"},
    {"open end date", kStudyRootFind, "STUDY", [](QueryKeys& k, QueryKeys&) { k.Text("StudyDate", "20200101-", FieldDate); },
     nullptr, "select CFIND_STUDY_VIEW.StudyDate from CFIND_STUDY_VIEW where StudyDate >= '20200101';"},
    {"open start date", kStudyRootFind, "STUDY", [](QueryKeys& k, QueryKeys&) { k.Text("StudyDate", "-20200131", FieldDate); },
     nullptr, "select CFIND_STUDY_VIEW.StudyDate from CFIND_STUDY_VIEW where StudyDate <= '20200131';"},
    {"single date", kStudyRootFind, "STUDY", [](QueryKeys& k, QueryKeys&) { k.Text("StudyDate", "20200101", FieldDate); },
     nullptr, "select CFIND_STUDY_VIEW.StudyDate from CFIND_STUDY_VIEW where StudyDate = '20200101';"},
    {"lone dash", kStudyRootFind, "STUDY", [](QueryKeys& k, QueryKeys&) { k.Text("StudyDate", "-", FieldDate); },
     nullptr, "select CFIND_STUDY_VIEW.StudyDate from CFIND_STUDY_VIEW where StudyDate <= '';"},
    {"time range", kStudyRootFind, "STUDY", [](QueryKeys& k, QueryKeys&) { k.Text("StudyTime", "0800-1200", FieldTime); },
     nullptr, "select CFIND_STUDY_VIEW.StudyTime from CFIND_STUDY_VIEW where StudyTime between '080000' and '120059.999999';"},
    {"time alone names its whole minute, the retired form too", kStudyRootFind, "STUDY",
     [](QueryKeys& k, QueryKeys&) { k.Text("StudyTime", "09:30", FieldTime); }, nullptr,
     "select CFIND_STUDY_VIEW.StudyTime from CFIND_STUDY_VIEW where StudyTime between '093000' and '093059.999999';"},
    {"time to the microsecond is one instant; open ends", kStudyRootFind, "STUDY",
     [](QueryKeys& k, QueryKeys&) {
         // Three ways a time is read: "093000.123456" is matched exactly; "10.5-" keeps its open
         // start as written (>= '10.5'); "-10" has its upper bound widened to the end of that
         // hour, '105959.999999'.
         k.Text("StudyTime", "093000.123456", FieldTime).Text("StudyTime", "10.5-", FieldTime).Text("StudyTime", "-10", FieldTime);
     },
     nullptr,
     "select CFIND_STUDY_VIEW.StudyTime, CFIND_STUDY_VIEW.StudyTime, CFIND_STUDY_VIEW.StudyTime from CFIND_STUDY_VIEW "
     "where StudyTime = '093000.123456' and StudyTime >= '10.5' and StudyTime <= '105959.999999';"},
    {"a date-time's UTC offset is part of its value, not a range", kStudyRootFind, "STUDY",
     [](QueryKeys& k, QueryKeys&) {
         // The offset is stripped, not read as a range dash. "20200101120000-0500" covers its
         // whole second, and "20200101-0500-20200102+0100" splits only between the two values,
         // giving the start of the first day and the end of the second.
         k.Text("StudyDate", "20200101120000-0500", FieldTimestamp)
             .Text("StudyDate", "20200101-0500-20200102+0100", FieldTimestamp);
     },
     nullptr,
     "select CFIND_STUDY_VIEW.StudyDate, CFIND_STUDY_VIEW.StudyDate from CFIND_STUDY_VIEW where StudyDate between "
     "'20200101120000' and '20200101120000.999999' and StudyDate between '20200101000000' and "
     "'20200102235959.999999';"},
    {"quote doubled, range parts too", kStudyRootFind, "STUDY",
     [](QueryKeys& k, QueryKeys&) { k.Text("PatientID", "O'NEIL").Text("StudyDate", "a'-b*", FieldDate); }, nullptr,
     "select CFIND_STUDY_VIEW.PatientID, CFIND_STUDY_VIEW.StudyDate from CFIND_STUDY_VIEW where PatientID = "
     "'O''NEIL' and StudyDate between 'a''' and 'b*';"},
    {"an exact name compared in the one form of names", kStudyRootFind, "STUDY",
     [](QueryKeys& k, QueryKeys&) { k.Text("PatientName", "O'Neil^Ann^^=").Text("PatientName", "A^B^C^D^E"); },
     nullptr,
     "select CFIND_STUDY_VIEW.PatientName, CFIND_STUDY_VIEW.PatientName from CFIND_STUDY_VIEW where "
     "person_name_key(PatientName) = 'O''Neil^Ann' collate nocase and person_name_key(PatientName) = 'A^B^C^D^E' "
     "collate nocase;"},
    {"* and ? are the wildcards, like's own stand for themselves; glob where like would ignore case",
     kStudyRootFind, "STUDY",
     [](QueryKeys& k, QueryKeys&) { k.Text("PatientName", "S?M%_!").Text("PatientID", "P_1*").Text("StudyID", "A["); },
     nullptr,
     "select CFIND_STUDY_VIEW.PatientName, CFIND_STUDY_VIEW.PatientID, CFIND_STUDY_VIEW.StudyID from CFIND_STUDY_VIEW "
     "where PatientName like 'S_M!%!_!!' escape '!' and PatientID glob 'P_1*' and StudyID = 'A[';"},
    {"a glob pattern's own characters stand for themselves", kStudyRootFind, "STUDY",
     [](QueryKeys& k, QueryKeys&) { k.Text("StudyID", "[x]*"); }, nullptr,
     "select CFIND_STUDY_VIEW.StudyID from CFIND_STUDY_VIEW where StudyID glob '[[]x]*';"},
    {"a list of UIDs, blanks around them dropped", kStudyRootFind, "STUDY",
     [](QueryKeys& k, QueryKeys&) {
         // Only the UID key turns a backslash list into "in": blanks around parts are trimmed and
         // the empty last part is dropped. PatientID "A\B" and AccessionNumber "1.5\" stay plain
         // equality texts.
         k.Text("StudyInstanceUID", "1.2.3\\ 1.2.4 \\").Text("PatientID", "A\\B").Text("AccessionNumber", "1.5\\");
     },
     nullptr,
     "select CFIND_STUDY_VIEW.StudyInstanceUID, CFIND_STUDY_VIEW.PatientID, CFIND_STUDY_VIEW.AccessionNumber from "
     "CFIND_STUDY_VIEW where StudyInstanceUID in ('1.2.3', '1.2.4') and PatientID = 'A\\B' and AccessionNumber = "
     "'1.5\\';"},
    {"modalities in study wanted: any series of the study with any of them", kStudyRootFind, "STUDY",
     [](QueryKeys& k, QueryKeys&) { k.Text("ModalitiesInStudy", "CT\\M?\\ "); }, nullptr,
     "select CFIND_STUDY_VIEW.ModalitiesInStudy from CFIND_STUDY_VIEW where StudyInstanceUID in (select "
     "StudyInstanceUID from CFIND_SERIES_VIEW where (Modality = 'CT' or Modality glob 'M?'));"},
    {"valued key the view lacks, empty key it has", kStudyRootFind, "STUDY",
     [](QueryKeys& k, QueryKeys&) { k.Text("Foo", "x").Text("PatientName", nullptr).Text("PatientID", "PID1"); }, nullptr,
     "select CFIND_STUDY_VIEW.PatientName, CFIND_STUDY_VIEW.PatientID from CFIND_STUDY_VIEW where PatientID = 'PID1';"},
    {"padding ends a text; a blank text is no value", kStudyRootFind, "STUDY",
     [](QueryKeys& k, QueryKeys&) {
         // The trailing blank is cut before the wildcard and range are read. PatientID holds only
         // blanks, so it is still selected but adds no condition.
         k.Text("PatientName", "SMIT* ").Text("StudyDate", "20200101- ", FieldDate).Text("PatientID", "  ");
     },
     nullptr,
     "select CFIND_STUDY_VIEW.PatientName, CFIND_STUDY_VIEW.StudyDate, CFIND_STUDY_VIEW.PatientID from "
     "CFIND_STUDY_VIEW where PatientName like 'SMIT%' and StudyDate >= '20200101';"},
    {"numbers", kStudyRootFind, "STUDY",
     [](QueryKeys& k, QueryKeys&) {
         // Limits of each width are rendered in full, and a double is given three decimals.
         // Numeric keys compare with "=" whatever the column's name suggests.
         k.Short("NumberOfStudyRelatedSeries", -1)
             .UnsignedShort("NumberOfStudyRelatedInstances", 65535)
             .Long("StudyID", -2147483647 - 1)
             .UnsignedLong("AccessionNumber", 4294967295u)
             .Double("PatientSex", 2.5);
     },
     nullptr,
     "select CFIND_STUDY_VIEW.NumberOfStudyRelatedSeries, CFIND_STUDY_VIEW.NumberOfStudyRelatedInstances, "
     "CFIND_STUDY_VIEW.StudyID, CFIND_STUDY_VIEW.AccessionNumber, CFIND_STUDY_VIEW.PatientSex from CFIND_STUDY_VIEW "
     "where NumberOfStudyRelatedSeries = -1 and NumberOfStudyRelatedInstances = 65535 and StudyID = -2147483648 and "
     "AccessionNumber = 4294967295 and PatientSex = 2.500;"},
    {"sequence and raw keys that are columns: selected, no condition", kStudyRootFind, "STUDY",
     [](QueryKeys& k, QueryKeys& n) { k.Sequence("StudyDate", n).Raw("StudyID").Text("PatientID", "P"); }, nullptr,
     "select CFIND_STUDY_VIEW.StudyDate, CFIND_STUDY_VIEW.StudyID, CFIND_STUDY_VIEW.PatientID from CFIND_STUDY_VIEW "
     "where PatientID = 'P';"},
    {"sequence key alone: no where", kStudyRootFind, "STUDY", [](QueryKeys& k, QueryKeys& n) { k.Sequence("StudyDate", n); },
     nullptr, "select CFIND_STUDY_VIEW.StudyDate from CFIND_STUDY_VIEW;"},
    {"no key is a column", kStudyRootFind, "STUDY", [](QueryKeys& k, QueryKeys&) { k.Text("Foo", "x"); }, nullptr,
     "(nothing selected)"},
    {"level without a view", kStudyRootFind, "NOSUCH", [](QueryKeys& k, QueryKeys&) { k.Text("PatientID", "P"); },
     nullptr, "(no view)"},
    {"level that is no name", kStudyRootFind, "X);DELETE FROM DICOM_FILES;--",
     [](QueryKeys& k, QueryKeys&) { k.Text("PatientID", "P"); }, nullptr, "(no view)"},
    {"sub-query without keys: every column but the parent's, ascending", "SourceImageSequence", "SourceImageSequence",
     [](QueryKeys&, QueryKeys&) {}, "SourceImageSequence",
     "select CFIND_SourceImageSequence_VIEW.ReferencedSOPClassUID, CFIND_SourceImageSequence_VIEW.ReferencedSOPInstanceUID "
     "from CFIND_SourceImageSequence_VIEW where SourceImageSequence = 42;"},
    {"sub-query with a key", "SourceImageSequence", "SourceImageSequence",
     [](QueryKeys& k, QueryKeys&) { k.Text("ReferencedSOPInstanceUID", "1.2*"); }, "SourceImageSequence",
     "select CFIND_SourceImageSequence_VIEW.ReferencedSOPInstanceUID from CFIND_SourceImageSequence_VIEW where "
     "SourceImageSequence = 42 and ReferencedSOPInstanceUID glob '1.2*';"},
    {"worklist without values", kWorklistFind, "", [](QueryKeys& k, QueryKeys& n) {
         // A worklist statement is a procedure call: the calling title 'MOD1' comes first, then
         // ten parameters that are empty strings when no key gives them a value.
         k.Text("PatientName", nullptr).Sequence("ScheduledProcedureStepSequence", n);
     },
     nullptr, "exec getModalityWorklistResponse 'MOD1','','','','','','','','','',''"},
    {"worklist by name", kWorklistFind, "", [](QueryKeys& k, QueryKeys&) { k.Text("PatientName", "SMITH*"); }, nullptr,
     "exec getModalityWorklistResponse 'MOD1','','SMITH%','','','','','','','',''"},
    {"worklist by name: the site's procedures get the literal as it stands", kWorklistFind, "",
     [](QueryKeys& k, QueryKeys&) { k.Text("PatientName", "Sm_th?%*"); }, nullptr,
     "exec getModalityWorklistResponse 'MOD1','','Sm_th?%%','','','','','','','',''"},
    {"worklist: every parameter, exact names, the last key wins", kWorklistFind, "",
     [](QueryKeys& k, QueryKeys&) {
         // In the expected call, the parameter slots after 'MOD1' run AccessionNumber,
         // PatientName, PatientID, birth date, sex, StudyInstanceUID, physician, description,
         // procedure id, priority. "patientname" fills no slot, A2 replaces A1, Modality has no
         // slot, and "P'1 " loses its blank and has its quote doubled.
         k.Text("AccessionNumber", "A1")
             .Text("RequestedProcedurePriority", "HIGH")
             .Text("RequestedProcedureID", "RP1")
             .Text("RequestedProcedureDescription", "Head")
             .Text("RequestingPhysician", "Who^Doctor")
             .Text("StudyInstanceUID", "1.2.3")
             .Text("PatientSex", "F")
             .Text("PatientBirthDate", "19700101", FieldDate)
             .Text("PatientID", "P'1 ")
             .Text("patientname", "lower")
             .Text("AccessionNumber", "A2")
             .Text("Modality", "MR");
     },
     nullptr,
     "exec getModalityWorklistResponse 'MOD1','A2','','P''1','19700101','F','1.2.3','Who^Doctor','Head','RP1','HIGH'"},
    {"scheduled step without modality", "ScheduledProcedureStepSequence", "ScheduledProcedureStepSequence",
     [](QueryKeys& k, QueryKeys&) { k.Text("Modality", nullptr).Text("ScheduledStationAETitle", "X"); },
     "ScheduledProcedureStepSequence", "exec getMwlSchedProcStep 'MOD1',42,null"},
    {"scheduled step by modality", "ScheduledProcedureStepSequence", "ScheduledProcedureStepSequence",
     [](QueryKeys& k, QueryKeys&) { k.Text("Modality", "CT").Text("Modality", "M*"); }, "ScheduledProcedureStepSequence",
     "exec getMwlSchedProcStep 'MOD1',42,'M%'"},
};

// One C-MOVE expectation; unlike FindCase it has no SOP class or parent column.
struct MoveCase {
    const char* what;
    const char* level;
    std::function<void(QueryKeys& keys, QueryKeys& nested)> keys;
    const char* expected;
};

// A move statement always selects the four file columns from CMOVE_<level>_VIEW; with no condition
// the text ends in a trailing space. Text keys use glob with ? bracketed as [?], so only * stays a
// wildcard. Keys that yield no condition leave no "where".
const MoveCase kMoveCases[] = {
    {"no keys: every row", "STUDY", [](QueryKeys&, QueryKeys&) {},
     "select file_path, SOPClassUID, SOPInstanceUID, TransferSyntaxUID from CMOVE_STUDY_VIEW "},
    {"keys without value or column: every row", "STUDY",
     [](QueryKeys& k, QueryKeys&) { k.Text("StudyInstanceUID", nullptr).Text("StudyDate", "20200101", FieldDate); },
     "select file_path, SOPClassUID, SOPInstanceUID, TransferSyntaxUID from CMOVE_STUDY_VIEW "},
    {"one study", "STUDY", [](QueryKeys& k, QueryKeys&) { k.Text("StudyInstanceUID", "1.2.3"); },
     "select file_path, SOPClassUID, SOPInstanceUID, TransferSyntaxUID from CMOVE_STUDY_VIEW where StudyInstanceUID "
     "glob '1.2.3'"},
    {"padding ends a text", "STUDY", [](QueryKeys& k, QueryKeys&) { k.Text("StudyInstanceUID", "1.2.3 ").Text("PatientID", " "); },
     "select file_path, SOPClassUID, SOPInstanceUID, TransferSyntaxUID from CMOVE_STUDY_VIEW where StudyInstanceUID "
     "glob '1.2.3'"},
    {"names as the query writes them, two keys, only * a wildcard", "SERIES",
     [](QueryKeys& k, QueryKeys&) { k.Text("studyinstanceuid", "1.2*").Text("SeriesInstanceUID", "1.?"); },
     "select file_path, SOPClassUID, SOPInstanceUID, TransferSyntaxUID from CMOVE_SERIES_VIEW where studyinstanceuid "
     "glob '1.2*' and SeriesInstanceUID glob '1.[?]'"},
    {"a list of UIDs", "IMAGE", [](QueryKeys& k, QueryKeys&) { k.Text("SOPInstanceUID", "1.2.3\\1.2.4"); },
     "select file_path, SOPClassUID, SOPInstanceUID, TransferSyntaxUID from CMOVE_IMAGE_VIEW where SOPInstanceUID in "
     "('1.2.3', '1.2.4')"},
    {"date-time, sequence and raw keys compared with a fixed text", "IMAGE",
     [](QueryKeys& k, QueryKeys& n) {
         // Each key here compares its column with like 'nothing', whatever the key holds.
         k.Text("PatientID", "20200101", FieldTimestamp).Sequence("StudyInstanceUID", n).Raw("SOPInstanceUID");
     },
     "select file_path, SOPClassUID, SOPInstanceUID, TransferSyntaxUID from CMOVE_IMAGE_VIEW where PatientID like "
     "'nothing' and StudyInstanceUID like 'nothing' and SOPInstanceUID like 'nothing'"},
    {"16-bit numbers as in C-FIND", "IMAGE",
     [](QueryKeys& k, QueryKeys&) { k.UnsignedShort("PatientID", 65535).Short("SOPInstanceUID", -1); },
     "select file_path, SOPClassUID, SOPInstanceUID, TransferSyntaxUID from CMOVE_IMAGE_VIEW where PatientID like "
     "65535 and SOPInstanceUID like -1"},
    {"level without a view", "NOSUCH", [](QueryKeys&, QueryKeys&) {}, "(no view)"},
    {"level that is no name", "X);DELETE FROM DICOM_FILES;--", [](QueryKeys&, QueryKeys&) {}, "(no view)"},
};

// Each TEST_F gets its own SqliteQueryDatabase; its Dal() is what both builders receive.
class QueryStatementTest : public ::testing::Test {
protected:
    SqliteQueryDatabase db;
};

}  // namespace

TEST_F(QueryStatementTest, FindStatementTextsByLevelAndKeys)
{
    // EXPECT_EQ keeps going after a mismatch, so one run reports every failing row, each labelled
    // by its what text.
    for (const FindCase& c : kFindCases)
        EXPECT_EQ(FindText(db.Dal(), c), c.expected) << c.what;
}

TEST_F(QueryStatementTest, MoveStatementTextsByLevelAndKeys)
{
    for (const MoveCase& c : kMoveCases) {
        QueryKeys keys;
        QueryKeys nested;
        c.keys(keys, nested);
        ValueFromatter formatter;
        SqlStatement sql;
        // BuildMoveFileSql reports failure only as false; the test maps that to "(no view)", the
        // only failure marker in the move table.
        const bool made = BuildMoveFileSql(db.Dal(), c.level, &keys, formatter, sql);
        EXPECT_EQ(made ? sql.Display() : "(no view)", c.expected) << c.what;
    }
}

// The per-kind formatters return C strings, so they are checked with EXPECT_STREQ; FormatField's
// results are gathered into std::string values for one vector comparison.
TEST(ValueFromatter, FormatsEveryKindAndKeepsLongNumbersWhole)
{
    ValueFromatter f;
    // A single quote inside text is doubled, and the whole value is wrapped in quotes.
    EXPECT_STREQ(f.FormatString("O'NEIL"), "'O''NEIL'");
    // * becomes %, the like wildcard, in string, date and other text formatters alike.
    EXPECT_STREQ(f.FormatString("SM*TH*"), "'SM%TH%'");
    EXPECT_STREQ(f.FormatDate("2020*"), "'2020%'");
    EXPECT_STREQ(f.FormatTime(""), "''");
    EXPECT_STREQ(f.FormatDateTime("a'b"), "'a''b'");
    EXPECT_STREQ(f.FormatDouble(2.5), "2.500");
    // Large doubles print in fixed notation with all digits and three decimals, never in exponent
    // form.
    EXPECT_STREQ(f.FormatDouble(1e20), "100000000000000000000.000");
    EXPECT_STREQ(f.FormatLong(-2147483647 - 1), "-2147483648");
    EXPECT_STREQ(f.FormatUnsignedLong(65535), "65535");
    EXPECT_STREQ(f.FormatNone(), "");

    QueryKeys keys;
    QueryKeys nested;
    // One key of each kind, including a null text, a sequence and a raw key, each of which formats
    // as an empty string.
    keys.Short("S", -1).UnsignedShort("U", 65535).Text("N", nullptr).Sequence("Q", nested).Raw("R").Double("D", 1e15);
    std::vector<std::string> texts;
    // The cursor walks keys in the order they were added, which fixes the order of the expected
    // vector.
    for (keys.MoveFirst(); !keys.IsEnd(); keys.MoveNext())
        texts.push_back(f.FormatField(keys.Current()));
    EXPECT_EQ(texts, (std::vector<std::string>{"-1", "65535", "", "", "", "1000000000000000.000"}));
}
