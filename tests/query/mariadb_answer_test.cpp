#include <gtest/gtest.h>

#include "plugin/dal/field.h"
#include "plugin/query/find.h"
#include "plugin/query/find_sql.h"
#include "plugin/query/value_fromatter.h"
#include "plugin/retrieve/application_address.h"
#include "plugin/retrieve/move_file_list.h"
#include "mariadb_query_database.h"
#include "key_match_cases.h"
#include "query_keys.h"
#include "result_rows.h"
#include "support/test_support.h"
#include "time_key_cases.h"

namespace {

const char kStudyRootFind[] = "1.2.840.10008.5.1.4.1.2.2.1";
const char kWorklistFind[] = "1.2.840.10008.5.1.4.31";

class MariadbAnswerTest : public ::testing::Test {
protected:
    MariadbAnswerTest() : db("--application 'STORE=127.0.0.1:4242'") {}

    std::unique_ptr<IResultsIterator> Find(const char* callingAE, const std::string& sopClass, const std::string& level,
                                           QueryKeys& keys)
    {
        ValueFromatter formatter;
        return RunFind(db.Dal(), callingAE, sopClass, level, &keys, formatter);
    }
    std::unique_ptr<IResultsIterator> Sub(const char* callingAE, IField& sequenceField, QueryKeys& keys)
    {
        ValueFromatter formatter;
        return RunFindSubQuery(db.Dal(), callingAE, &sequenceField, &keys, formatter);
    }
    std::string Display(const std::string& sopClass, QueryKeys& keys, const char* parent)
    {
        ValueFromatter formatter;
        SqlStatement sql;
        bool unapplied = false;
        BuildFindSql(db.Dal(), formatter, sql, "MOD1", &keys, sopClass, sopClass, unapplied, parent, 42);
        return sql.Display();
    }

    MariadbQueryDatabase db;
};

}  // namespace

TEST_F(MariadbAnswerTest, ProceduresAreCalledWithCall)
{
    QueryKeys worklist;
    worklist.Text("PatientName", "SMITH*");
    EXPECT_EQ(Display(kWorklistFind, worklist, nullptr),
              "CALL getModalityWorklistResponse('MOD1','','SMITH%','','','','','','','','')");
    QueryKeys step;
    EXPECT_EQ(Display("ScheduledProcedureStepSequence", step, "ScheduledProcedureStepSequence"),
              "CALL getMwlSchedProcStep('MOD1',42,null)");
}

TEST_F(MariadbAnswerTest, PatternsNameAnEscapeCharacterWhenTheValueNeedsOne)
{
    QueryKeys keys;
    keys.Text("PatientID", "BACK\\*").Text("PatientName", "SMITH*");
    ValueFromatter formatter;
    SqlStatement sql;
    bool unapplied = false;
    BuildFindSql(db.Dal(), formatter, sql, "MOD1", &keys, kStudyRootFind, "STUDY", unapplied, nullptr, -1);
    EXPECT_EQ(sql.Display(), "select CFIND_STUDY_VIEW.PatientID, CFIND_STUDY_VIEW.PatientName from CFIND_STUDY_VIEW "
                             "where PatientID like 'BACK\\%' escape '!' and PatientName like 'SMITH%';");
}

TEST_F(MariadbAnswerTest, WorklistRowsAndTheirScheduledSteps)
{
    QueryKeys keys;
    QueryKeys step;
    keys.Text("PatientName", "*").Text("PatientID", nullptr).Sequence("ScheduledProcedureStepSequence", step);
    // The third entry is scheduled on another station only.
    std::unique_ptr<IResultsIterator> rows = Find("ANYMOD", kWorklistFind, "", keys);
    ASSERT_TRUE(rows);
    std::vector<std::string> ids;
    std::string names;
    for (; !rows->IsEnd(); rows->MoveNext())
        for (IFindResult* row = rows->Current(); !row->IsEnd(); row->MoveNext()) {
            IField* field = row->Current();
            if (std::string(field->Name()) == "ScheduledProcedureStepSequence")
                ids.push_back(field->ToString());
            if (std::string(field->Name()) == "PatientName")
                names += field->ToString() + ";";
        }
    EXPECT_EQ(names, "Doe^Jane;Müller^Hans;");
    ASSERT_EQ(ids.size(), 2u);

    Field<int32_t> first("ScheduledProcedureStepSequence", std::stoi(ids[0]));
    std::string steps = ResultRows(Sub("ANYMOD", first, step));
    EXPECT_NE(steps.find("ScheduledProcedureStepID=SPS1001"), std::string::npos) << steps;
    EXPECT_NE(steps.find("Modality=CT"), std::string::npos) << steps;
    QueryKeys mrOnly;
    mrOnly.Text("Modality", "MR");
    EXPECT_EQ(ResultRows(Sub("ANYMOD", first, mrOnly)), "");

    QueryKeys byStation;
    byStation.Text("PatientName", "O'Brien*").Text("AccessionNumber", nullptr);
    EXPECT_EQ(ResultRows(Find("ANYMOD", kWorklistFind, "", byStation)), "");
    rows = Find("CTSCANNER", kWorklistFind, "", byStation);
    std::string own = ResultRows(rows);
    EXPECT_NE(own.find("AccessionNumber=A1003"), std::string::npos) << own;
}

TEST_F(MariadbAnswerTest, StudiesSeriesAndSubQueryFromTheViews)
{
    QueryKeys byName;
    byName.Text("PatientName", "SMITH*").Text("StudyInstanceUID", nullptr).Text("NumberOfStudyRelatedInstances", nullptr);
    EXPECT_EQ(ResultRows(Find("MOD1", kStudyRootFind, "STUDY", byName)),
              "PatientName=Smith^John|StudyInstanceUID=1.2.826.0.1.1|NumberOfStudyRelatedInstances=2\n"
              "PatientName=Smith^John|StudyInstanceUID=1.2.826.0.1.2|NumberOfStudyRelatedInstances=1");

    QueryKeys byRange;
    byRange.Text("StudyInstanceUID", nullptr).Text("StudyDate", "20200101-20200131", FieldDate);
    std::string inJanuary = ResultRows(Find("MOD1", kStudyRootFind, "STUDY", byRange));
    EXPECT_EQ(inJanuary.find("StudyInstanceUID=1.2.826.0.1.1|"), 0u) << inJanuary;
    EXPECT_EQ(inJanuary.find('\n'), std::string::npos) << inJanuary;

    QueryKeys byQuote;
    byQuote.Text("PatientName", "O'Neil^Ann").Short("NumberOfStudyRelatedSeries", 1).Text("StudyID", nullptr);
    EXPECT_EQ(ResultRows(Find("MOD1", kStudyRootFind, "STUDY", byQuote)),
              "PatientName=O'Neil^Ann|NumberOfStudyRelatedSeries=1|StudyID=S3");

    QueryKeys all;
    Field<std::string> id("SourceImageSequence", "2", 1);
    EXPECT_EQ(ResultRows(Sub("MOD1", id, all)),
              "ReferencedSOPClassUID=1.2.840.10008.5.1.4.1.1.2|ReferencedSOPInstanceUID=1.2.826.0.1.1.1.1\n"
              "ReferencedSOPClassUID=1.2.840.10008.5.1.4.1.1.2|ReferencedSOPInstanceUID=1.2.826.0.9.9");
}

TEST_F(MariadbAnswerTest, TimesInEveryFormAloneAndInRanges)
{
    for (const TimeKeyCase& c : kTimeKeyCases) {
        QueryKeys keys;
        keys.Text("StudyInstanceUID", nullptr).Text("StudyTime", c.key, FieldTime);
        EXPECT_EQ(StudyNumbers(ResultRows(Find("MOD1", kStudyRootFind, "STUDY", keys))), c.studies) << c.key;
    }
}

TEST_F(MariadbAnswerTest, UnknownOrHostileLevelAnswersNothingAndChangesNothing)
{
    for (const char* level : {"NOSUCH", "X);DELETE FROM DICOM_FILES;--"}) {
        QueryKeys keys;
        keys.Text("PatientID", "PID1");
        EXPECT_EQ(Find("MOD1", kStudyRootFind, level, keys), nullptr) << level;
        std::list<MoveFileRecord> files{{"stale", "", "", ""}};
        ValueFromatter formatter;
        GetMoveFileList(db.Dal(), level, &keys, formatter, files);
        EXPECT_TRUE(files.empty()) << level;
    }
    EXPECT_EQ(db.Dal().GetRequiredInt(SqlStatement("select count(*) from DICOM_FILES")), 4);
}

TEST_F(MariadbAnswerTest, MoveListAndApplicationAddress)
{
    QueryKeys series;
    series.Text("SeriesInstanceUID", "1.2.826.0.1.1.*");
    std::list<MoveFileRecord> files;
    ValueFromatter formatter;
    GetMoveFileList(db.Dal(), "SERIES", &series, formatter, files);
    std::string paths;
    for (const MoveFileRecord& f : files)
        paths += f.filePath.substr(db.Folder().size()) + " " + f.sopClassUID + ";";
    EXPECT_EQ(paths, "/store/a/1.dcm 1.2.840.10008.5.1.4.1.1.2;/store/a/2.dcm 1.2.840.10008.5.1.4.1.1.2;");

    std::string host;
    unsigned short port = 0;
    EXPECT_TRUE(GetApplicationAddress(db.Dal(), "STORE", host, port));
    EXPECT_EQ(host + ":" + std::to_string(port), "127.0.0.1:4242");
    EXPECT_FALSE(GetApplicationAddress(db.Dal(), "' OR ''='", host, port));
}

TEST_F(MariadbAnswerTest, KeysMatchAsDicomMatchesThem)
{
    AddKeyMatchRows(db.Dal());
    ExpectKeyMatches(db.Dal());
}
