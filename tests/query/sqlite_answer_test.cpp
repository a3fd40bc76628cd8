/*
 * Checks query answers, move file lists and application addresses against a SQLite database that
 * holds the sample rows. The fixture builds a fresh database for each test, with two registered
 * applications. Its helpers run a find, a sequence sub-query or a move list through the plugin's
 * query code, so each test only states keys and compares flattened rows. Shared case tables for
 * key matching and study keys also run here against SQLite.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "plugin/dal/field.h"
#include "plugin/query/find.h"
#include "plugin/query/value_fromatter.h"
#include "plugin/retrieve/application_address.h"
#include "plugin/retrieve/move_file_list.h"
#include "key_match_cases.h"
#include "query_keys.h"
#include "result_rows.h"
#include "study_key_cases.h"
#include "sqlite_query_database.h"
#include "time_key_cases.h"

namespace {

const char kStudyRootFind[] = "1.2.840.10008.5.1.4.1.2.2.1";
const char kWorklistFind[] = "1.2.840.10008.5.1.4.31";
// A level made of SQL text. The tests expect it to answer nothing and to leave all four files on
// record.
const char kInjectionLevel[] = "X);DELETE FROM DICOM_FILES;--";

class SqliteAnswerTest : public ::testing::Test {
protected:
    // Registers STORE and a second application whose title holds a quote and whose port is above
    // 65535. ApplicationAddressByExactTitle reads both back.
    SqliteAnswerTest() : db("--application 'STORE=127.0.0.1:4242' --application \"O'X=other.host:70000\"") {}

    std::unique_ptr<IResultsIterator> Find(const std::string& sopClass, const std::string& level, QueryKeys& keys)
    {
        ValueFromatter formatter;
        return RunFind(db.Dal(), "MOD1", sopClass, level, &keys, formatter);
    }
    std::unique_ptr<IResultsIterator> Sub(IField& sequenceField, QueryKeys& keys)
    {
        ValueFromatter formatter;
        return RunFindSubQuery(db.Dal(), "MOD1", &sequenceField, &keys, formatter);
    }
    std::string MovePaths(const std::string& level, QueryKeys& keys)
    {
        // The list starts with a stale entry. An answer without it shows that GetMoveFileList
        // empties the list first, even for a level that answers nothing.
        std::list<MoveFileRecord> files{{"stale", "", "", ""}};
        ValueFromatter formatter;
        GetMoveFileList(db.Dal(), level, &keys, formatter, files);
        std::string paths;
        for (const MoveFileRecord& f : files)
            paths += f.filePath.substr(db.Folder().size()) + " " + f.sopInstanceUID + " " + f.transferSyntaxUID + ";";
        return paths;
    }
    int FileCount() { return db.Dal().GetRequiredInt(SqlStatement("select count(*) from DICOM_FILES")); }

    SqliteQueryDatabase db;
};

}  // namespace

TEST_F(SqliteAnswerTest, StudiesByWildcardRangeQuoteAndNumber)
{
    QueryKeys byName;
    // A null value asks for the attribute in the answer without matching on it. The expected rows
    // show SMITH* matching Smith^John, with study .1 counting two files and study .2 one.
    byName.Text("PatientName", "SMITH*").Text("StudyInstanceUID", nullptr).Text("NumberOfStudyRelatedInstances", nullptr);
    EXPECT_EQ(ResultRows(Find(kStudyRootFind, "STUDY", byName)),
              "PatientName=Smith^John|StudyInstanceUID=1.2.826.0.1.1|NumberOfStudyRelatedInstances=2\n"
              "PatientName=Smith^John|StudyInstanceUID=1.2.826.0.1.2|NumberOfStudyRelatedInstances=1");

    QueryKeys byRange;
    // The range covers January 2020 only, so only study .1 (2020-01-15) matches. It answers its
    // date as 20200115.
    byRange.Text("StudyDate", "20200101-20200131", FieldDate).Text("ModalitiesInStudy", nullptr);
    EXPECT_EQ(ResultRows(Find(kStudyRootFind, "STUDY", byRange)), "StudyDate=20200115|ModalitiesInStudy=CT");

    QueryKeys byQuote;
    // The quote inside the value must match the stored name. "-19801231" is an open range that
    // ends on that birth date.
    byQuote.Text("PatientName", "O'Neil^Ann").Text("PatientBirthDate", "-19801231", FieldDate);
    EXPECT_EQ(ResultRows(Find(kStudyRootFind, "STUDY", byQuote)), "PatientName=O'Neil^Ann|PatientBirthDate=19801231");

    QueryKeys byNumber;
    // Series are matched on their count of instances: only 1.2.826.0.1.1.1 holds two.
    byNumber.Text("SeriesInstanceUID", nullptr).UnsignedShort("NumberOfSeriesRelatedInstances", 2);
    EXPECT_EQ(ResultRows(Find(kStudyRootFind, "SERIES", byNumber)),
              "SeriesInstanceUID=1.2.826.0.1.1.1|NumberOfSeriesRelatedInstances=2");
}

TEST_F(SqliteAnswerTest, TimesInEveryFormAloneAndInRanges)
{
    // Each key runs against the three sample studies. StudyNumbers reduces the answer to sorted
    // UID endings for comparison.
    for (const TimeKeyCase& c : kTimeKeyCases) {
        QueryKeys keys;
        keys.Text("StudyInstanceUID", nullptr).Text("StudyTime", c.key, FieldTime);
        EXPECT_EQ(StudyNumbers(ResultRows(Find(kStudyRootFind, "STUDY", keys))), c.studies) << c.key;
    }
}

TEST_F(SqliteAnswerTest, UnappliedKeysAndEmptySelectAnswerWithoutFailing)
{
    QueryKeys unknownValued;
    unknownValued.Text("PatientID", "PID2").Text("OtherPatientIDs", "x");
    // OtherPatientIDs has a value but nothing to match it against, so the results report an
    // unapplied key. PatientID still selects PID2.
    std::unique_ptr<IResultsIterator> results = Find(kStudyRootFind, "PATIENT", unknownValued);
    ASSERT_TRUE(results);
    EXPECT_TRUE(results->HasUnappliedKeys());
    EXPECT_EQ(ResultRows(results), "PatientID=PID2");

    QueryKeys unknownEmpty;
    // Asked for without a value, the same key does not count as unapplied.
    unknownEmpty.Text("PatientID", "PID2").Text("OtherPatientIDs", nullptr);
    results = Find(kStudyRootFind, "PATIENT", unknownEmpty);
    ASSERT_TRUE(results);
    EXPECT_FALSE(results->HasUnappliedKeys());

    QueryKeys noColumn;
    // When the only key has a value that cannot be applied, the answer holds no rows at all rather
    // than every patient.
    noColumn.Text("OtherPatientIDs", "x");
    results = Find(kStudyRootFind, "PATIENT", noColumn);
    ASSERT_TRUE(results);
    EXPECT_TRUE(results->IsEnd());
    EXPECT_TRUE(results->HasUnappliedKeys());
}

TEST_F(SqliteAnswerTest, UnknownOrHostileLevelAnswersNothingAndChangesNothing)
{
    // Each level, the empty one included, gives a null iterator and an emptied move list.
    for (const char* level : {"NOSUCH", kInjectionLevel, ""}) {
        QueryKeys keys;
        keys.Text("PatientID", "PID1");
        EXPECT_EQ(Find(kStudyRootFind, level, keys), nullptr) << level;
        EXPECT_EQ(MovePaths(level, keys), "") << level;
    }
    // All four sample files are still on record after the SQL-text level was tried.
    EXPECT_EQ(FileCount(), 4);
}

TEST_F(SqliteAnswerTest, WorklistHasNoProceduresHereAndAnswersNoMatches)
{
    QueryKeys keys;
    keys.Text("PatientName", "SMITH*");
    // The worklist class with an empty level still returns an iterator, but one that holds no
    // rows.
    std::unique_ptr<IResultsIterator> results = Find(kWorklistFind, "", keys);
    ASSERT_TRUE(results);
    EXPECT_TRUE(results->IsEnd());
}

TEST_F(SqliteAnswerTest, SubQueryByTheRowsIdOfEitherType)
{
    QueryKeys all;
    // The id given as text, with a leading space and trailing words, still selects image_id 2. The
    // 11 is the length of the text.
    Field<std::string> textId("SourceImageSequence", " 2 and more", 11);
    EXPECT_EQ(ResultRows(Sub(textId, all)),
              "ReferencedSOPClassUID=1.2.840.10008.5.1.4.1.1.2|ReferencedSOPInstanceUID=1.2.826.0.1.1.1.1\n"
              "ReferencedSOPClassUID=1.2.840.10008.5.1.4.1.1.2|ReferencedSOPInstanceUID=1.2.826.0.9.9");

    QueryKeys one;
    // "*9.9" keeps only the referenced instance whose UID ends in 9.9.
    one.Text("ReferencedSOPInstanceUID", "*9.9");
    Field<int32_t> numberId("SourceImageSequence", 2);
    EXPECT_EQ(ResultRows(Sub(numberId, one)), "ReferencedSOPInstanceUID=1.2.826.0.9.9");

    Field<std::string> noNumber("SourceImageSequence", "x2", 2);
    // Text with no leading number is expected to throw std::invalid_argument. 2147483648, one past
    // the largest int32_t, is expected to throw std::out_of_range.
    EXPECT_THROW(Sub(noNumber, all), std::invalid_argument);
    Field<std::string> tooBig("SourceImageSequence", "2147483648", 10);
    EXPECT_THROW(Sub(tooBig, all), std::out_of_range);
    Field<int32_t> noView("NoSuchSequence", 2);
    // A sequence name that has no view gives a null iterator rather than an exception.
    EXPECT_EQ(Sub(noView, all), nullptr);
}

TEST_F(SqliteAnswerTest, MoveListsEveryFileOfTheLevelAndEmptiesTheListFirst)
{
    QueryKeys study;
    study.Text("QueryRetrieveLevel", "STUDY").Text("StudyInstanceUID", "1.2.826.0.1.1");
    // Only files 1 and 2 belong to this study. Each entry is the path, the instance UID and the
    // transfer syntax.
    EXPECT_EQ(MovePaths("STUDY", study),
              "/store/a/1.dcm 1.2.826.0.1.1.1.1 1.2.840.10008.1.2.1;/store/a/2.dcm 1.2.826.0.1.1.1.2 1.2.840.10008.1.2.1;");
    QueryKeys patient;
    // The lower-case key name still applies, and PID* matches all four files. Every entry has the
    // same length here, so the total is four times the length of one entry.
    patient.Text("patientid", "PID*");
    EXPECT_EQ(MovePaths("PATIENT", patient).size(), 4 * std::string("/store/a/1.dcm 1.2.826.0.1.1.1.1 1.2.840.10008.1.2.1;").size());
    QueryKeys image;
    image.Text("SOPInstanceUID", "1.2.826.0.1.3.1.1");
    EXPECT_EQ(MovePaths("IMAGE", image), "/store/c/1.dcm 1.2.826.0.1.3.1.1 1.2.840.10008.1.2.1;");
}

TEST_F(SqliteAnswerTest, ApplicationAddressByExactTitle)
{
    std::string host = "unchanged";
    unsigned short port = 1;
    EXPECT_TRUE(GetApplicationAddress(db.Dal(), "STORE", host, port));
    EXPECT_EQ(host, "127.0.0.1");
    EXPECT_EQ(port, 4242);
    EXPECT_TRUE(GetApplicationAddress(db.Dal(), "O'X", host, port));
    EXPECT_EQ(host, "other.host");
    // 70000 does not fit in an unsigned short, so the expected port is its low 16 bits, 4464.
    EXPECT_EQ(port, 70000 & 0xFFFF);
    host = "unchanged";
    port = 1;
    // Titles must match exactly: a trailing space or an OR clause finds nothing. On a miss, host
    // and port keep their earlier values.
    EXPECT_FALSE(GetApplicationAddress(db.Dal(), "STORE ", host, port));
    EXPECT_FALSE(GetApplicationAddress(db.Dal(), "' or '1'='1", host, port));
    EXPECT_EQ(host, "unchanged");
    EXPECT_EQ(port, 1);
}

TEST_F(SqliteAnswerTest, KeysMatchAsDicomMatchesThem)
{
    // The shared key-match rows are added and checked through this fixture's SQLite connection.
    AddKeyMatchRows(db.Dal());
    ExpectKeyMatches(db.Dal());
}

TEST_F(SqliteAnswerTest, ModalitiesInStudyAndTimesToTheMicrosecond)
{
    AddStudyKeyRows(db.Dal());
    ExpectStudyKeyMatches(db.Dal());
}

TEST_F(SqliteAnswerTest, AStudyRemovedElsewhereAndSentAgainAnswersItsNewValues)
{
    AddStudyKeyRows(db.Dal());
    // A second connection to the same database file, so the deletion happens outside the fixture's
    // own connection.
    SQLiteImpl elsewhere(db.ProgramPath());
    ExpectCorrectedStudyAfterRemoval(db.Dal(), [&](const std::string& sql) { elsewhere.Execute(SqlStatement(sql)); });
}
