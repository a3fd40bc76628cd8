/*
 * Supplies study-level cases that are shared by the database tests. It adds rows for four studies,
 * with modalities per series and study times to the microsecond. It then checks ModalitiesInStudy
 * and StudyTime keys against the studies each must find, and checks that a study deleted on
 * another connection and stored again answers its new values. Every check runs a Study Root find
 * at STUDY level and compares flattened rows or sorted UID endings. AddStudyKeyRows must run
 * before both checks.
 */
#include "study_key_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "plugin/query/find.h"
#include "plugin/query/value_fromatter.h"
#include "query_keys.h"
#include "result_rows.h"

namespace {

const char kStudyRootFind[] = "1.2.840.10008.5.1.4.1.2.2.1";
// Every find is limited to UIDs under this root, so other rows on record never enter the answers.
const char kStudies[] = "1.2.826.0.3.*";

// One DICOM_FILES row. study and series become the last UID parts, with the series UID built under
// the study UID.
struct Instance {
    int study;
    int series;
    const char* modality;  // null: none
    const char* dateTime;
};

// Study 21 has two instances in series 1, so it answers three series and four instances. Study
// 24's only series has no modality, so it answers an empty ModalitiesInStudy.
const Instance kInstances[] = {
    {21, 1, "CT", "2022-05-06 09:30:15.123456"}, {21, 1, "CT", "2022-05-06 09:30:15.123456"},
    {21, 2, "MR", "2022-05-06 09:30:15.123456"}, {21, 3, "CT", "2022-05-06 09:30:15.123456"},
    {22, 1, "MR", "2022-05-06 09:30:59.500000"}, {23, 1, "US", "2022-05-06 09:30:00.000000"},
    {24, 1, nullptr, "2022-05-06 09:31:00.000000"},
};

struct StudyKeyCase {
    const char* key;
    const char* value;
    int type;
    const char* studies;  // the last part of their UIDs, ascending
};

// Worked cases. "XA\\US " finds 23 even with the trailing space, "ct" finds nothing, and "*" also
// finds 24. 093015 and 093015.1234 both find 21 at 09:30:15.123456, but 093015.123457 does not.
// 0930-093059.4 leaves out 22 at 59.5. 093000.000001- leaves out 23 at 09:30:00.000000.
const StudyKeyCase kCases[] = {
    {"ModalitiesInStudy", "CT", FieldString, "21"},
    {"ModalitiesInStudy", "MR", FieldString, "21,22"},
    {"ModalitiesInStudy", "CT\\MR", FieldString, "21,22"},
    {"ModalitiesInStudy", "MR\\US", FieldString, "21,22,23"},
    {"ModalitiesInStudy", "XA\\US ", FieldString, "23"},
    {"ModalitiesInStudy", "XA", FieldString, ""},
    {"ModalitiesInStudy", "ct", FieldString, ""},
    {"ModalitiesInStudy", "C*", FieldString, "21"},
    {"ModalitiesInStudy", "?R", FieldString, "21,22"},
    {"ModalitiesInStudy", "U?\\C*", FieldString, "21,23"},
    {"ModalitiesInStudy", "*", FieldString, "21,22,23,24"},
    {"modalitiesinstudy", "MR", FieldString, "21,22"},
    {"StudyTime", "093015.123456", FieldTime, "21"},
    {"StudyTime", "093015.1234", FieldTime, "21"},
    {"StudyTime", "093015.123457", FieldTime, ""},
    {"StudyTime", "093015", FieldTime, "21"},
    {"StudyTime", "093059.5", FieldTime, "22"},
    {"StudyTime", "093059.50", FieldTime, "22"},
    {"StudyTime", "0930-093059.4", FieldTime, "21,23"},
    {"StudyTime", "0930-093059.5", FieldTime, "21,22,23"},
    {"StudyTime", "093015.123456-093059.5", FieldTime, "21,22"},
    {"StudyTime", "-093015.123455", FieldTime, "23"},
    {"StudyTime", "093015.123457-", FieldTime, "22,24"},
    {"StudyTime", "093000.000001-093015.123456", FieldTime, "21"},
};

std::unique_ptr<IResultsIterator> Find(DAL& dal, QueryKeys& keys)
{
    ValueFromatter formatter;
    return RunFind(dal, "MOD1", kStudyRootFind, "STUDY", &keys, formatter);
}

}  // namespace

void AddStudyKeyRows(DAL& dal)
{
    // Instances are numbered 1 to 7 across all studies. This gives each row a unique SOP instance
    // UID and file t/<n>.dcm.
    int instance = 0;
    for (const Instance& i : kInstances) {
        const std::string study = "1.2.826.0.3." + std::to_string(i.study);
        const std::string series = study + "." + std::to_string(i.series);
        SqlStatement sql("INSERT INTO DICOM_FILES (patient_name, patient_id, study_instance_uid, study_date_time,"
                         " modality, series_instance_uid, sop_instance_uid, sop_class_uid, rel_path) VALUES (");
        sql.Text("Times^Modalities").Sql(", 'P3', ").Text(study).Sql(", ").Text(i.dateTime).Sql(", ");
        // A missing modality is stored as SQL NULL, not as an empty string.
        if (i.modality)
            sql.Text(i.modality);
        else
            sql.Null();
        // The counter is incremented here. The same value then names the file on the next line, so
        // instance UID and path agree.
        sql.Sql(", ").Text(series).Sql(", ").Text(series + "." + std::to_string(++instance));
        sql.Sql(", '1.2.840.10008.5.1.4.1.1.2', ").Text("t/" + std::to_string(instance) + ".dcm").Sql(")");
        dal.Execute(sql);
    }
}

void ExpectStudyKeyMatches(DAL& dal)
{
    for (const StudyKeyCase& c : kCases) {
        QueryKeys keys;
        keys.Text("StudyInstanceUID", kStudies).Text(c.key, c.value, c.type);
        // On a failure, the message names the key and value that failed.
        EXPECT_EQ(StudyNumbers(ResultRows(Find(dal, keys))), c.studies) << c.key << "=" << c.value;
    }

    QueryKeys answers;
    // Null values only ask for answers. The expected rows trim times, giving 093100 for
    // 09:31:00.000000 and 093059.5 for .500000. They join study 21's distinct modalities as
    // CT\\MR.
    answers.Text("StudyInstanceUID", kStudies).Text("StudyTime", nullptr, FieldTime).Text("ModalitiesInStudy", nullptr);
    answers.Text("NumberOfStudyRelatedSeries", nullptr).Text("NumberOfStudyRelatedInstances", nullptr);
    std::string rows = ResultRows(Find(dal, answers));
    EXPECT_EQ(rows,
              "StudyInstanceUID=1.2.826.0.3.21|StudyTime=093015.123456|ModalitiesInStudy=CT\\MR|"
              "NumberOfStudyRelatedSeries=3|NumberOfStudyRelatedInstances=4\n"
              "StudyInstanceUID=1.2.826.0.3.22|StudyTime=093059.5|ModalitiesInStudy=MR|"
              "NumberOfStudyRelatedSeries=1|NumberOfStudyRelatedInstances=1\n"
              "StudyInstanceUID=1.2.826.0.3.23|StudyTime=093000|ModalitiesInStudy=US|"
              "NumberOfStudyRelatedSeries=1|NumberOfStudyRelatedInstances=1\n"
              "StudyInstanceUID=1.2.826.0.3.24|StudyTime=093100|ModalitiesInStudy=|"
              "NumberOfStudyRelatedSeries=1|NumberOfStudyRelatedInstances=1");
}

void AddCorrectedInstance(DAL& dal, const std::string& instance, const std::string& name, const std::string& accession)
{
    // Patient ID P9 and modality US differ from study 22's first rows (P3, MR), so any leftover
    // value shows up in the answer.
    dal.Execute(SqlStatement("INSERT INTO DICOM_FILES (patient_name, patient_id, study_instance_uid, accession_number,"
                             " modality, series_instance_uid, sop_instance_uid, sop_class_uid) VALUES (")
                    .Text(name)
                    .Sql(", 'P9', '1.2.826.0.3.22', ")
                    .Text(accession)
                    .Sql(", 'US', '1.2.826.0.3.22.1', ")
                    .Text("1.2.826.0.3.22.1." + instance)
                    .Sql(", '1.2.840.10008.5.1.4.1.1.2')"));
}

std::string CorrectedStudyAnswer(DAL& dal)
{
    QueryKeys keys;
    keys.Text("StudyInstanceUID", "1.2.826.0.3.22").Text("PatientName", nullptr).Text("PatientID", nullptr);
    keys.Text("ModalitiesInStudy", nullptr).Text("AccessionNumber", nullptr);
    return ResultRows(Find(dal, keys));
}

void ExpectCorrectedStudyAfterRemoval(DAL& dal, const std::function<void(const std::string&)>& elsewhere)
{
    // The rows are deleted through the other connection and inserted again through dal. dal's
    // answers must reflect both changes.
    elsewhere("DELETE FROM DICOM_FILES WHERE study_instance_uid = '1.2.826.0.3.22'");
    AddCorrectedInstance(dal, "1", "Right^Name", "A9");
    EXPECT_EQ(CorrectedStudyAnswer(dal), "StudyInstanceUID=1.2.826.0.3.22|PatientName=Right^Name|PatientID=P9|"
                                         "ModalitiesInStudy=US|AccessionNumber=A9");
    // The old patient ID, the old modality and the old patient name must each find nothing. The
    // new ID and the new modality must find study 22.
    for (const auto& [key, value, found] :
         {std::tuple<const char*, const char*, const char*>{"PatientID", "P9", "22"}, {"PatientID", "P3", ""},
          {"ModalitiesInStudy", "US", "22"}, {"ModalitiesInStudy", "MR", ""}, {"PatientName", "Times*", ""}}) {
        QueryKeys keys;
        keys.Text("StudyInstanceUID", "1.2.826.0.3.22").Text(key, value);
        EXPECT_EQ(StudyNumbers(ResultRows(Find(dal, keys))), found) << key << "=" << value;
    }
}
