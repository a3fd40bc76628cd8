#include <gtest/gtest.h>

#include <algorithm>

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
#include "study_key_cases.h"
#include "support/test_support.h"
#include "time_key_cases.h"

namespace {

const char kStudyRootFind[] = "1.2.840.10008.5.1.4.1.2.2.1";
const char kWorklistFind[] = "1.2.840.10008.5.1.4.31";

class MariadbAnswerTest : public ::testing::Test {
protected:
    // The STORE application given here is what MoveListAndApplicationAddress looks up.
    MariadbAnswerTest() : db("--application 'STORE=127.0.0.1:4242'") {}

    // Forwards to RunFind; a null result means the level was not answered, which
    // UnknownOrHostileLevelAnswersNothingAndChangesNothing relies on.
    std::unique_ptr<IResultsIterator> Find(const char* callingAE, const std::string& sopClass, const std::string& level,
                                           QueryKeys& keys)
    {
        ValueFromatter formatter;
        return RunFind(db.Dal(), callingAE, sopClass, level, &keys, formatter);
    }
    // The sequence field's value names the parent row; WorklistRowsAndTheirScheduledSteps passes a
    // worklist entry's ScheduledProcedureStepSequence value to get that entry's steps.
    std::unique_ptr<IResultsIterator> Sub(const char* callingAE, IField& sequenceField, QueryKeys& keys)
    {
        ValueFromatter formatter;
        return RunFindSubQuery(db.Dal(), callingAE, &sequenceField, &keys, formatter);
    }
    // Only builds the statement and returns its display text, without running it. sopClass also
    // goes in as the level, parent names the sequence of a sub-query, and 42 is the parent id that
    // shows up in CALL getMwlSchedProcStep('MOD1',42,null); the unapplied flag is ignored.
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

// The AccessionNumber values of the rows, ascending, joined by ";".
std::string AccessionNumbers(const std::unique_ptr<IResultsIterator>& rows)
{
    // "(null)" keeps a missing iterator apart from an answer with no rows, which gives "".
    if (!rows)
        return "(null)";
    std::vector<std::string> found;
    for (; !rows->IsEnd(); rows->MoveNext())
        for (IFindResult* row = rows->Current(); !row->IsEnd(); row->MoveNext())
            if (std::string(row->Current()->Name()) == "AccessionNumber")
                found.push_back(row->Current()->ToString());
    std::sort(found.begin(), found.end());
    std::string joined;
    for (const std::string& a : found)
        joined += (joined.empty() ? "" : ";") + a;
    return joined;
}

}  // namespace

TEST_F(MariadbAnswerTest, ProceduresAreCalledWithCall)
{
    QueryKeys worklist;
    worklist.Text("PatientName", "SMITH*");
    // The worklist statement is a procedure call with one argument per key; the asterisk of SMITH*
    // turns into %, and keys not sent stay ''.
    EXPECT_EQ(Display(kWorklistFind, worklist, nullptr),
              "CALL getModalityWorklistResponse('MOD1','','SMITH%','','','','','','','','')");
    QueryKeys step;
    // With no keys the step procedure gets null for its modality argument.
    EXPECT_EQ(Display("ScheduledProcedureStepSequence", step, "ScheduledProcedureStepSequence"),
              "CALL getMwlSchedProcStep('MOD1',42,null)");

    // Our own procedures take text keys as patterns with escape '!'; a date stays a date.
    QueryKeys escaped;
    // Worked mapping for "Sm_th?%!*": _ becomes !_, ? becomes _, % becomes !%, ! becomes !!, *
    // becomes %, giving 'Sm!_th_!%!!%'; the date range goes through unchanged.
    escaped.Text("PatientName", "Sm_th?%!*").Text("PatientBirthDate", "19700101-", FieldDate);
    EXPECT_EQ(Display(kWorklistFind, escaped, nullptr),
              "CALL getModalityWorklistResponse('MOD1','','Sm!_th_!%!!%','','19700101-','','','','','','')");
    QueryKeys modality;
    modality.Text("Modality", "C?");
    EXPECT_EQ(Display("ScheduledProcedureStepSequence", modality, "ScheduledProcedureStepSequence"),
              "CALL getMwlSchedProcStep('MOD1',42,'C_')");
}

// Only PatientID, whose value holds a backslash, gets escape '!', which keeps the backslash from
// acting as LIKE's default escape character; the display shows the backslash doubled, as a MariaDB
// string literal writes it, and SMITH% needs no escape clause.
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

    // The sequence value of the first entry is its id, rebuilt as an int field so that Sub can
    // fetch that entry's steps.
    Field<int32_t> first("ScheduledProcedureStepSequence", std::stoi(ids[0]));
    std::string steps = ResultRows(Sub("ANYMOD", first, step));
    EXPECT_NE(steps.find("ScheduledProcedureStepID=SPS1001"), std::string::npos) << steps;
    EXPECT_NE(steps.find("Modality=CT"), std::string::npos) << steps;
    QueryKeys mrOnly;
    mrOnly.Text("Modality", "MR");
    // The first entry's step is a CT, so a key asking for MR leaves no step.
    EXPECT_EQ(ResultRows(Sub("ANYMOD", first, mrOnly)), "");

    QueryKeys byStation;
    // The apostrophe in O'Brien goes in as a key value; ANYMOD gets nothing, and the same keys
    // from CTSCANNER find A1003.
    byStation.Text("PatientName", "O'Brien*").Text("AccessionNumber", nullptr);
    EXPECT_EQ(ResultRows(Find("ANYMOD", kWorklistFind, "", byStation)), "");
    rows = Find("CTSCANNER", kWorklistFind, "", byStation);
    std::string own = ResultRows(rows);
    EXPECT_NE(own.find("AccessionNumber=A1003"), std::string::npos) << own;
}

TEST_F(MariadbAnswerTest, WorklistKeysMatchAsDicomMatchesThem)
{
    // Beside the sample's Doe^Jane (A1001, P1001, F, House^Gregory) and Müller^Hans (A1002, M),
    // entries whose names and IDs hold like's wildcards, the escape character and other letter case.
    struct Entry {
        int id;
        const char* name;
        const char* patientId;
        const char* accession;
    };
    // Each new entry gets a CT step with an empty station AE; the cases below expect these entries
    // to answer ANYMOD.
    for (const Entry& e : {Entry{11, "Smith^Anna", "AB1", "ACC11"}, Entry{12, "Sm_th^Bob", "ab1", "acc11"},
                           Entry{13, "100%^Carl", "P13", "A13"}, Entry{14, "Muller^Hans", "P14", "A14"},
                           Entry{15, "Bang!_^X", "P15", "A15"}}) {
        db.Dal().Execute(SqlStatement("INSERT INTO MWL_REQUESTED_PROCEDURES (id, patient_name, patient_id, "
                                      "accession_number) VALUES (")
                             .Integer(e.id).Sql(", ").Text(e.name).Sql(", ").Text(e.patientId).Sql(", ")
                             .Text(e.accession).Sql(")"));
        db.Dal().Execute(SqlStatement("INSERT INTO MWL_SCHEDULED_STEPS (requested_procedure, scheduled_station_ae, "
                                      "modality) VALUES (")
                             .Integer(e.id).Sql(", '', 'CT')"));
    }
    struct Case {
        const char* what;
        const char* key;
        const char* value;
        const char* accessions;
    };
    // "%" finds nothing, since no name is a bare percent sign; "*^Hans" finds both Müller and
    // Muller, A1002 and A14; "m" misses while "M" finds A1002, so codes keep their case.
    const Case cases[] = {
        {"an underscore stands for itself", "PatientName", "Sm_th*", "acc11"},
        {"a percent sign stands for itself", "PatientName", "%", ""},
        {"a percent sign in the value", "PatientName", "*%*", "A13"},
        {"the escape character in the value", "PatientName", "Bang!_*", "A15"},
        {"? is one character", "PatientName", "?oe^Jane", "A1001"},
        {"* is any run", "PatientName", "*^Hans", "A1002;A14"},
        {"a person name ignores case", "PatientName", "doe^JANE", "A1001"},
        {"a person name keeps its accents", "PatientName", "M\xC3\x9CLLER^HANS", "A1002"},
        {"a name without the accent", "PatientName", "muller^hans", "A14"},
        {"the requesting physician is a person name", "RequestingPhysician", "house^*", "A1001"},
        {"an accession number keeps its case", "AccessionNumber", "a1001", ""},
        {"an accession number in another case is another", "AccessionNumber", "acc11", "acc11"},
        {"a patient ID pattern keeps its case", "PatientID", "ab?", "acc11"},
        {"a code keeps its case", "PatientSex", "m", ""},
        {"a code", "PatientSex", "M", "A1002"},
    };
    for (const Case& c : cases) {
        QueryKeys keys;
        keys.Text(c.key, c.value);
        // AccessionNumber is always asked for, as a universal return key unless it is the case's
        // own key, since it is what AccessionNumbers collects.
        if (std::string(c.key) != "AccessionNumber")
            keys.Text("AccessionNumber", nullptr);
        EXPECT_EQ(AccessionNumbers(Find("ANYMOD", kWorklistFind, "", keys)), c.accessions)
            << c.what << ": " << c.key << "=" << c.value;
    }

    // The step of Doe^Jane is a CT for every station.
    Field<int32_t> doe("ScheduledProcedureStepSequence", 1);
    // Modality on a step keeps its case ("ct" misses), ? and * are wildcards, and _ and % stand
    // for themselves, so "C_" and "%" miss.
    for (const auto& [modality, found] : {std::pair<const char*, bool>{"CT", true}, {"ct", false}, {"C?", true},
                                          {"C_", false}, {"C*", true}, {"%", false}}) {
        QueryKeys keys;
        keys.Text("Modality", modality);
        EXPECT_EQ(ResultRows(Sub("ANYMOD", doe, keys)).find("SPS1001") != std::string::npos, found) << modality;
    }
}

TEST_F(MariadbAnswerTest, StudiesSeriesAndSubQueryFromTheViews)
{
    QueryKeys byName;
    // Both Smith^John studies answer, with their instance counts 2 and 1.
    byName.Text("PatientName", "SMITH*").Text("StudyInstanceUID", nullptr).Text("NumberOfStudyRelatedInstances", nullptr);
    EXPECT_EQ(ResultRows(Find("MOD1", kStudyRootFind, "STUDY", byName)),
              "PatientName=Smith^John|StudyInstanceUID=1.2.826.0.1.1|NumberOfStudyRelatedInstances=2\n"
              "PatientName=Smith^John|StudyInstanceUID=1.2.826.0.1.2|NumberOfStudyRelatedInstances=1");

    QueryKeys byRange;
    byRange.Text("StudyInstanceUID", nullptr).Text("StudyDate", "20200101-20200131", FieldDate);
    std::string inJanuary = ResultRows(Find("MOD1", kStudyRootFind, "STUDY", byRange));
    // The January range must put 1.2.826.0.1.1 first, and no newline means it is the only row.
    EXPECT_EQ(inJanuary.find("StudyInstanceUID=1.2.826.0.1.1|"), 0u) << inJanuary;
    EXPECT_EQ(inJanuary.find('\n'), std::string::npos) << inJanuary;

    QueryKeys byQuote;
    // A quoted name plus a numeric key: NumberOfStudyRelatedSeries sent as 1 restricts the match
    // and comes back with the row.
    byQuote.Text("PatientName", "O'Neil^Ann").Short("NumberOfStudyRelatedSeries", 1).Text("StudyID", nullptr);
    EXPECT_EQ(ResultRows(Find("MOD1", kStudyRootFind, "STUDY", byQuote)),
              "PatientName=O'Neil^Ann|NumberOfStudyRelatedSeries=1|StudyID=S3");

    QueryKeys all;
    // The field's text value "2" selects the parent row whose referenced images the sub-query
    // lists; empty keys return every column of the two references.
    Field<std::string> id("SourceImageSequence", "2", 1);
    EXPECT_EQ(ResultRows(Sub("MOD1", id, all)),
              "ReferencedSOPClassUID=1.2.840.10008.5.1.4.1.1.2|ReferencedSOPInstanceUID=1.2.826.0.1.1.1.1\n"
              "ReferencedSOPClassUID=1.2.840.10008.5.1.4.1.1.2|ReferencedSOPInstanceUID=1.2.826.0.9.9");
}

TEST_F(MariadbAnswerTest, TimesInEveryFormAloneAndInRanges)
{
    // Each case sends one StudyTime value or range and compares the study numbers found with the
    // case's own list.
    for (const TimeKeyCase& c : kTimeKeyCases) {
        QueryKeys keys;
        keys.Text("StudyInstanceUID", nullptr).Text("StudyTime", c.key, FieldTime);
        EXPECT_EQ(StudyNumbers(ResultRows(Find("MOD1", kStudyRootFind, "STUDY", keys))), c.studies) << c.key;
    }
}

TEST_F(MariadbAnswerTest, UnknownOrHostileLevelAnswersNothingAndChangesNothing)
{
    // One level that matches nothing and one that carries SQL: Find must return null, and
    // GetMoveFileList must leave the list empty even though it starts with a stale record.
    for (const char* level : {"NOSUCH", "X);DELETE FROM DICOM_FILES;--"}) {
        QueryKeys keys;
        keys.Text("PatientID", "PID1");
        EXPECT_EQ(Find("MOD1", kStudyRootFind, level, keys), nullptr) << level;
        std::list<MoveFileRecord> files{{"stale", "", "", ""}};
        ValueFromatter formatter;
        GetMoveFileList(db.Dal(), level, &keys, formatter, files);
        EXPECT_TRUE(files.empty()) << level;
    }
    // The count still being 4 shows the DELETE in the hostile level never ran.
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
    // Removing the folder prefix leaves each path relative; the series pattern finds the two files
    // of series 1.2.826.0.1.1.
    for (const MoveFileRecord& f : files)
        paths += f.filePath.substr(db.Folder().size()) + " " + f.sopClassUID + ";";
    EXPECT_EQ(paths, "/store/a/1.dcm 1.2.840.10008.5.1.4.1.1.2;/store/a/2.dcm 1.2.840.10008.5.1.4.1.1.2;");

    std::string host;
    unsigned short port = 0;
    EXPECT_TRUE(GetApplicationAddress(db.Dal(), "STORE", host, port));
    EXPECT_EQ(host + ":" + std::to_string(port), "127.0.0.1:4242");
    // A name made of quotes and OR finds no application and returns false.
    EXPECT_FALSE(GetApplicationAddress(db.Dal(), "' OR ''='", host, port));
}

TEST_F(MariadbAnswerTest, KeysMatchAsDicomMatchesThem)
{
    AddKeyMatchRows(db.Dal());
    ExpectKeyMatches(db.Dal());
}

TEST_F(MariadbAnswerTest, ModalitiesInStudyAndTimesToTheMicrosecond)
{
    AddStudyKeyRows(db.Dal());
    ExpectStudyKeyMatches(db.Dal());
}

TEST_F(MariadbAnswerTest, StudiesAndSeriesFollowTheInstancesOnRecord)
{
    AddStudyKeyRows(db.Dal());
    // Limits every study query to the 1.2.826.0.3. studies that AddStudyKeyRows adds, plus one
    // more key, and reduces the answer to study numbers.
    auto studies = [&](const char* key, const char* value) {
        QueryKeys keys;
        keys.Text("StudyInstanceUID", "1.2.826.0.3.*").Text(key, value);
        return StudyNumbers(ResultRows(Find("MOD1", kStudyRootFind, "STUDY", keys)));
    };
    auto study21 = [&]() {
        QueryKeys keys;
        keys.Text("StudyInstanceUID", "1.2.826.0.3.21").Text("PatientName", nullptr).Text("ModalitiesInStudy", nullptr);
        keys.Text("NumberOfStudyRelatedSeries", nullptr).Text("NumberOfStudyRelatedInstances", nullptr);
        return ResultRows(Find("MOD1", kStudyRootFind, "STUDY", keys));
    };

    // The MR series taken away: the study is no MR study any more.
    db.Run("DELETE FROM DICOM_FILES WHERE series_instance_uid = '1.2.826.0.3.21.2';");
    // With its MR series deleted, study 21 no longer matches MR, and only 22 does; study21() then
    // reports CT, two series and three instances.
    EXPECT_EQ(studies("ModalitiesInStudy", "MR"), "22");
    EXPECT_EQ(study21(), "StudyInstanceUID=1.2.826.0.3.21|PatientName=Times^Modalities|ModalitiesInStudy=CT|"
                         "NumberOfStudyRelatedSeries=2|NumberOfStudyRelatedInstances=3");
    // A study without instances is none.
    db.Run("DELETE FROM DICOM_FILES WHERE study_instance_uid = '1.2.826.0.3.23';");
    // Deleting every instance of study 23 removes the study from the answers, whatever key is
    // asked.
    EXPECT_EQ(studies("ModalitiesInStudy", "*"), "21,22,24");
    EXPECT_EQ(studies("PatientName", "Times*"), "21,22,24");

    // The study's first instance replaced as storing replaces it: the study takes the copy's values.
    {
        // The delete and the insert commit together, as storing a replacement does, so the study's
        // answer takes Corrected^Name from the new instance.
        std::unique_ptr<DalTransaction> transaction = db.Dal().BeginTransaction();
        db.Dal().Execute(SqlStatement("DELETE FROM DICOM_FILES WHERE sop_instance_uid = '1.2.826.0.3.21.1.1'"));
        db.Dal().Execute(SqlStatement(
            "INSERT INTO DICOM_FILES (patient_name, patient_id, study_instance_uid, study_date_time, modality,"
            " series_instance_uid, sop_instance_uid, sop_class_uid) VALUES ('Corrected^Name', 'P3',"
            " '1.2.826.0.3.21', '2022-05-06 09:30:15.123456', 'CT', '1.2.826.0.3.21.1', '1.2.826.0.3.21.1.1',"
            " '1.2.840.10008.5.1.4.1.1.2')"));
        transaction->Commit();
    }
    EXPECT_EQ(study21(), "StudyInstanceUID=1.2.826.0.3.21|PatientName=Corrected^Name|ModalitiesInStudy=CT|"
                         "NumberOfStudyRelatedSeries=2|NumberOfStudyRelatedInstances=3");
    // Changed in place by hand, too.
    db.Run("UPDATE DICOM_FILES SET modality = 'PT' WHERE series_instance_uid = '1.2.826.0.3.21.3';");
    // A modality changed straight in the table shows up in the next answer: study 21 now matches
    // PT.
    EXPECT_EQ(studies("ModalitiesInStudy", "PT"), "21");

    // Study 22 removed on the client's connection and registered again corrected.
    ExpectCorrectedStudyAfterRemoval(db.Dal(), [&](const std::string& sql) { db.Run(sql + ";"); });
    // A replacement undone leaves the values on record; the next instance registered on the connection
    // gives its own.
    {
        // This transaction leaves scope without Commit; the next expectation shows the values on
        // record are still Right^Name and A9, not Undone^Name.
        std::unique_ptr<DalTransaction> transaction = db.Dal().BeginTransaction();
        db.Dal().Execute(SqlStatement("DELETE FROM DICOM_FILES WHERE study_instance_uid = '1.2.826.0.3.22'"));
        AddCorrectedInstance(db.Dal(), "1", "Undone^Name", "A8");
    }
    EXPECT_EQ(CorrectedStudyAnswer(db.Dal()), "StudyInstanceUID=1.2.826.0.3.22|PatientName=Right^Name|PatientID=P9|"
                                              "ModalitiesInStudy=US|AccessionNumber=A9");
    // The next instance added on the connection supplies its own accession number, so the answer
    // moves to A7.
    AddCorrectedInstance(db.Dal(), "2", "Right^Name", "A7");
    EXPECT_EQ(CorrectedStudyAnswer(db.Dal()), "StudyInstanceUID=1.2.826.0.3.22|PatientName=Right^Name|PatientID=P9|"
                                              "ModalitiesInStudy=US|AccessionNumber=A7");
}
