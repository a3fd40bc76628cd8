/*
 * Puts a fixed set of instances on record whose names and IDs carry SQL wildcards, the escape
 * character, a backslash, letter case, accents and padded name components, then checks which of
 * them C-FIND and C-MOVE keys find. AddKeyMatchRows writes one DICOM_FILES row per entry of kRows.
 * FindMatches and MoveMatches each turn one KeyMatchCase into a query through RunFind or
 * GetMoveFileList and reduce the UIDs it returns with Joined to the form of the case's expected
 * text. ExpectKeyMatches needs AddKeyMatchRows to have run first on the same DAL, since every
 * expected UID names one of these rows.
 */
#include "key_match_cases.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "plugin/query/find.h"
#include "plugin/query/value_fromatter.h"
#include "plugin/retrieve/move_file_list.h"
#include "query_keys.h"

namespace {

const char kStudyRootFind[] = "1.2.840.10008.5.1.4.1.2.2.1";
// Root of every UID inserted here; Joined strips it, so an expectation reads "12" for a study or
// "11.1.1" for an instance.
const std::string kPrefix = "1.2.826.0.2.";

// One instance to insert; k serves as the row id, the image_id and the last component of the study
// UID.
struct Row {
    int k;
    const char* name;
    const char* id;
    const char* accession;  // null: none
};

// Row k becomes study kPrefix+k, series kPrefix+k.1 and instance kPrefix+k.1.1; k=14 gives study
// 1.2.826.0.2.14, instance 1.2.826.0.2.14.1.1 and rel_path k/14.dcm. Rows 19 and 20 tell a NULL
// accession number from an empty one.
const Row kRows[] = {
    {11, "Smith^Anna", "AB1", "ACC11"},
    {12, "Sm_th^Bob", "ab1", "acc11"},
    {13, "100%^Carl", "BACK\\1", "A13"},
    {14, "M\xC3\xBCller^Hans", "P_1", "A14"},
    {15, "Muller^Hans", "PX1", "A15"},
    {16, "Doe^Jane", "P16", "A16"},
    {17, "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1^\xCE\x9C\xCE\xB1\xCF\x81\xCE\xAF\xCE\xB1", "P17", "A17"},
    {18, "Bang!_^X", "P18", "A18"},
    // No accession number, an empty one; a name as rows stored before kept it, trailing "^" and all.
    {19, "Roe^Ann^^^", "P19", nullptr},
    {20, "Poe^Al", "P20", ""},
    // Empty components and groups as other software writes them: in every group, beyond the five
    // components a group has, an empty group at the end.
    {21, "Kato^Ken^^=\xE5\x8A\xA0\xE8\x97\xA4^\xE5\x81\xA5^^", "P21", "A21"},
    {22, "Lee^Ann^^^^^", "P22", "A22"},
    {23, "Yu^Jo=", "P23", "A23"},
};

// Takes the vector by value so that sorting leaves the caller's copy alone; sorting makes the text
// independent of the order the database returns rows in. {"1.2.826.0.2.16", "1.2.826.0.2.11"}
// gives "11;16", a UID without the prefix stays whole, and no UIDs give "", which is how a case
// with no match is written.
std::string Joined(std::vector<std::string> uids)
{
    std::sort(uids.begin(), uids.end());
    std::string text;
    for (const std::string& uid : uids)
        text += (text.empty() ? "" : ";") + (uid.compare(0, kPrefix.size(), kPrefix) == 0 ? uid.substr(kPrefix.size()) : uid);
    return text;
}

}  // namespace

void AddKeyMatchRows(DAL& dal)
{
    for (const Row& row : kRows) {
        const std::string study = kPrefix + std::to_string(row.k);
        // Only values that change per row are bound with Text and Integer; every row shares the
        // birth date, sex, modality, classes and AE title written as literal SQL.
        SqlStatement sql(
            "INSERT INTO DICOM_FILES (id, patient_name, patient_id, patient_birth_date, patient_sex,"
            " study_instance_uid, study_id, study_date_time, accession_number, modality, series_number,"
            " series_instance_uid, instance_number, sop_instance_uid, sop_class_uid, transfer_syntax_uid,"
            " source_ae_title, image_id, rel_path) VALUES (");
        sql.Integer(row.k).Sql(", ").Text(row.name).Sql(", ").Text(row.id).Sql(", '1970-01-01', 'O', ");
        sql.Text(study).Sql(", 'S', '2021-01-01 10:00:00.000', ");
        (row.accession ? sql.Text(row.accession) : sql.Null()).Sql(", 'CT', '1', ");
        sql.Text(study + ".1").Sql(", '1', ").Text(study + ".1.1");
        sql.Sql(", '1.2.840.10008.5.1.4.1.1.2', '1.2.840.10008.1.2.1', 'MOD1', ").Integer(row.k);
        sql.Sql(", ").Text("k/" + std::to_string(row.k) + ".dcm").Sql(")");
        dal.Execute(sql);
    }
}

const std::vector<KeyMatchCase> kFindMatchCases = {
    {"an underscore stands for itself", "STUDY", "PatientName", "Sm_th*", "12"},
    {"a percent sign stands for itself", "STUDY", "PatientName", "%*", ""},
    {"a percent sign in the value", "STUDY", "PatientName", "*%*", "13"},
    {"the escape character in the value", "STUDY", "PatientName", "Bang!_*", "18"},
    {"? is one character", "STUDY", "PatientName", "?oe^Jane", "16"},
    {"? in a pattern with *", "STUDY", "PatientName", "Sm?th^A*", "11"},
    {"? matches an underscore and the escape character its own", "STUDY", "PatientName", "Bang??^X", "18"},
    {"a backslash stands for itself", "STUDY", "PatientID", "BACK\\*", "13"},
    {"an ID keeps its case", "STUDY", "AccessionNumber", "acc11", "12"},
    {"a pattern on an ID keeps its case", "STUDY", "PatientID", "ab*", "12"},
    {"a person name ignores case", "STUDY", "PatientName", "smith^a*", "11"},
    {"a person name keeps its accents", "STUDY", "PatientName", "M\xC3\xBCller^Hans", "14"},
    {"a pattern keeps accents", "STUDY", "PatientName", "M\xC3\xBC*", "14"},
    {"a pattern without the accent", "STUDY", "PatientName", "Mu*", "15"},
    {"a Greek name", "STUDY", "PatientName", "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1*", "17"},
    {"a list of UIDs matches any of them", "STUDY", "StudyInstanceUID", "1.2.826.0.2.11\\1.2.826.0.2.16\\1.2.9", "11;16"},
    {"a list with blanks around its UIDs", "STUDY", "StudyInstanceUID", " 1.2.826.0.2.12 \\1.2.826.0.2.13", "12;13"},
    {"an exact name finds it stored with trailing empty components", "STUDY", "PatientName", "Roe^Ann", "19"},
    {"a name with all its components", "STUDY", "PatientName", "Roe^Ann^^^", "19"},
    {"an exact name ignores case", "STUDY", "PatientName", "doe^jane", "16"},
    {"in capitals with a trailing empty component", "STUDY", "PatientName", "DOE^JANE^", "16"},
    {"in another case, stored with trailing empty components", "STUDY", "PatientName", "rOE^aNN", "19"},
    {"a pattern in another case", "STUDY", "PatientName", "doe^ja?e", "16"},
    {"an exact name finds it stored with empty components in each group", "STUDY", "PatientName",
     "Kato^Ken=\xE5\x8A\xA0\xE8\x97\xA4^\xE5\x81\xA5", "21"},
    {"and with them in another place", "STUDY", "PatientName", "Kato^Ken^=\xE5\x8A\xA0\xE8\x97\xA4^\xE5\x81\xA5^=",
     "21"},
    {"an exact name finds it stored with more components than a name has", "STUDY", "PatientName", "lee^ann", "22"},
    {"an exact name finds it stored with an empty group", "STUDY", "PatientName", "Yu^Jo", "23"},
};

// Expectations are instance UIDs. "P?1" expects nothing although row 14 holds "P_1", so ? is
// literal in a move, while "BACK\\*", the text BACK\*, finds row 13's "BACK\1".
const std::vector<KeyMatchCase> kMoveMatchCases = {
    {"a list of instance UIDs", "IMAGE", "SOPInstanceUID", "1.2.826.0.2.11.1.1\\1.2.826.0.2.14.1.1", "11.1.1;14.1.1"},
    {"a list of study UIDs", "STUDY", "StudyInstanceUID", "1.2.826.0.2.15\\1.2.826.0.2.16", "15.1.1;16.1.1"},
    {"an underscore in an ID stands for itself", "PATIENT", "PatientID", "P_1", "14.1.1"},
    {"an ID keeps its case", "PATIENT", "PatientID", "ab1", "12.1.1"},
    {"? is no wildcard of a move", "PATIENT", "PatientID", "P?1", ""},
    {"* is", "PATIENT", "PatientID", "BACK\\*", "13.1.1"},
};

// The case's key is sent along with StudyInstanceUID as a universal return key (nullptr value),
// unless the case is already on that key, so every answer row carries the study UID that gets
// collected.
std::string FindMatches(DAL& dal, const KeyMatchCase& c)
{
    QueryKeys keys;
    keys.Text(c.key, c.value);
    if (std::string(c.key) != "StudyInstanceUID")
        keys.Text("StudyInstanceUID", nullptr);
    ValueFromatter formatter;
    std::unique_ptr<IResultsIterator> rows = RunFind(dal, "MOD1", kStudyRootFind, c.level, &keys, formatter);
    // A null iterator yields "(no results)", which matches no expectation, so the case fails with
    // a readable value.
    if (!rows)
        return "(no results)";
    std::vector<std::string> uids;
    // The outer loop walks the answer rows, the inner loop the fields of one row; only the
    // StudyInstanceUID field is kept.
    for (; !rows->IsEnd(); rows->MoveNext())
        for (IFindResult* row = rows->Current(); !row->IsEnd(); row->MoveNext())
            if (std::string(row->Current()->Name()) == "StudyInstanceUID")
                uids.push_back(row->Current()->ToString());
    return Joined(uids);
}

std::string MoveMatches(DAL& dal, const KeyMatchCase& c)
{
    QueryKeys keys;
    keys.Text(c.key, c.value);
    ValueFromatter formatter;
    std::list<MoveFileRecord> files;
    // The case's level and key alone select the files; each file record contributes its SOP
    // instance UID.
    GetMoveFileList(dal, c.level, &keys, formatter, files);
    std::vector<std::string> uids;
    for (const MoveFileRecord& file : files)
        uids.push_back(file.sopInstanceUID);
    return Joined(uids);
}

// EXPECT rather than ASSERT, so one failing case doesn't hide the rest; each message names the
// case, its key and its value.
void ExpectKeyMatches(DAL& dal)
{
    for (const KeyMatchCase& c : kFindMatchCases)
        EXPECT_EQ(FindMatches(dal, c), c.expected) << c.what << ": " << c.key << "=" << c.value;
    for (const KeyMatchCase& c : kMoveMatchCases)
        EXPECT_EQ(MoveMatches(dal, c), c.expected) << "move: " << c.what << ": " << c.key << "=" << c.value;
}
