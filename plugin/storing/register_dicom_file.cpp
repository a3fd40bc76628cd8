#include "plugin/storing/register_dicom_file.h"

#include <list>
#include <memory>
#include <stdexcept>

#include "plugin/dal/conflict_backoff.h"
#include "plugin/dal/open_database.h"
#include "toolkit/values/person_name.h"

namespace {

// A key is compared as the unique key compares it: an empty key equals another empty one, so an
// instance without a patient name or ID finds its earlier row too. The plug-in writes an empty key as
// NULL; a row written otherwise may hold ''.
SqlStatement& AppendKey(SqlStatement& sql, const char* connective, const std::string& column,
                        const std::string& value)
{
    sql.Sql(connective);
    if (value.empty())
        return sql.Sql(" (" + column + " IS NULL OR " + column + " = '')");
    return sql.Sql(" " + column + " = ").Quoted(value);
}

// On MySQL and MariaDB the earlier copy is looked up by the unique key itself, whose name column holds
// the name as the rule for names makes it: the look-up finds exactly the row the key calls the same
// instance, whatever empty components either name carries. The record's name is in that form already.
SqlStatement& AppendUniqueKey(SqlStatement& sql, const InstanceRecord& r)
{
    sql.Sql(" where sop_instance_uid = ").Quoted(r.sopInstanceUID);
    sql.Sql(" and sop_class_uid = ").Quoted(r.sopClassUID);
    sql.Sql(" and series_instance_uid = ").Quoted(r.seriesInstanceUID);
    sql.Sql(" and study_instance_uid = ").Quoted(r.studyInstanceUID);
    sql.Sql(" and patient_id_key = ").Text(r.patientID);
    sql.Sql(" and patient_name_key = ").Text(WithoutTrailingEmptyComponents(r.patientName));
    return sql.Sql(" and replaceable = 1");
}

SqlStatement& AppendSixKeys(SqlStatement& sql, SqlDialect dialect, const InstanceRecord& r)
{
    if (dialect == SqlDialect::MySql)
        return AppendUniqueKey(sql, r);
    if (dialect == SqlDialect::SQLite) {
        // The unique index's own expressions: its SQL has no way to drop the empty components inside a
        // name, so it takes a name as equal to itself with trailing "^" only.
        sql.Sql(" where rtrim(IFNULL(patient_name, ''), '^') = ").Text(WithoutTrailingEmptyComponents(r.patientName));
        sql.Sql(" and IFNULL(patient_id, '') = ").Text(r.patientID);
    } else {
        AppendKey(sql, " where", "patient_name", r.patientName);
        AppendKey(sql, " and", "patient_id", r.patientID);
    }
    AppendKey(sql, " and", "study_instance_uid", r.studyInstanceUID);
    AppendKey(sql, " and", "series_instance_uid", r.seriesInstanceUID);
    AppendKey(sql, " and", "sop_class_uid", r.sopClassUID);
    AppendKey(sql, " and", "sop_instance_uid", r.sopInstanceUID);
    return sql.Sql(" and task_id IS NULL");
}

// The older row goes only together with the new one taking its place. Read again under a lock:
// replacements of one instance take turns, and each names the row it replaced. Answers why the
// attempt did not take the row (it is to run again), or nothing when it did.
std::string ReplaceOlderRow(DAL& dal, InstanceRecord& record, std::string& older)
{
    std::unique_ptr<DalTransaction> transaction = dal.BeginTransaction();
    std::list<std::string> olderPaths;
    dal.GetStringList(OlderCopyStatement(record, dal.Dialect()), olderPaths);
    older.clear();
    // Read committed takes no gap lock: a row committed after the read would go with the delete
    // unnamed, and its file with no WARNING to find it by.
    if (dal.Execute(DeleteOlderCopyStatement(record, dal.Dialect())) != static_cast<int>(olderPaths.size()))
        return "another sender registered the same instance between its look-up and its removal";
    if (!olderPaths.empty())
        older = olderPaths.front();
    if (!dal.InsertUnlessDuplicate(InsertInstanceStatement(record)))
        return "a row with the same keys, which its look-up did not find, kept it out";
    transaction->Commit();
    return std::string();
}

}  // namespace

SqlStatement OlderCopyStatement(const InstanceRecord& record, SqlDialect dialect)
{
    SqlStatement sql("select rel_path from DICOM_FILES ");
    AppendSixKeys(sql, dialect, record);
    return dialect == SqlDialect::MySql ? sql.Sql(" for update") : sql;
}

SqlStatement DeleteOlderCopyStatement(const InstanceRecord& record, SqlDialect dialect)
{
    SqlStatement sql("delete from DICOM_FILES");
    return AppendSixKeys(sql, dialect, record);
}

SqlStatement InsertInstanceStatement(const InstanceRecord& r)
{
    const bool custom = !r.custom1.empty() || !r.custom2.empty();
    SqlStatement sql("insert into DICOM_FILES (patient_name,patient_id,patient_birth_date,patient_sex,"
                     "study_instance_uid,study_id,study_date_time,accession_number,modality,series_number,"
                     "series_instance_uid,instance_number,sop_instance_uid,sop_class_uid,transfer_syntax_uid,"
                     "source_ae_title,image_id,rel_path");
    if (custom)
        sql.Sql(",custom1,custom2");
    sql.Sql(") values (");
    sql.Quoted(r.patientName).Sql(",").Quoted(r.patientID).Sql(",").Quoted(r.patientBirthDate).Sql(",");
    sql.Quoted(r.patientSex).Sql(",").Quoted(r.studyInstanceUID).Sql(",").Quoted(r.studyID).Sql(",");
    sql.Quoted(r.studyDateTime).Sql(",").Quoted(r.accessionNumber).Sql(",").Quoted(r.modality).Sql(",");
    sql.Quoted(r.seriesNumber).Sql(",").Quoted(r.seriesInstanceUID).Sql(",").Quoted(r.instanceNumber).Sql(",");
    sql.Quoted(r.sopInstanceUID).Sql(",").Quoted(r.sopClassUID).Sql(",").Quoted(r.transferSyntaxUID).Sql(",");
    sql.Quoted(r.sourceAETitle).Sql(",").Integer(r.imageId).Sql(",").Quoted(r.relPath);
    if (custom)
        sql.Sql(",").Quoted(r.custom1).Sql(",").Quoted(r.custom2);
    return sql.Sql(")");
}

// Paths keep "/" as their separator here, in the row and in the WARNING alike.
std::string RegisterDicomFile(InstanceRecord& record) { return RegisterDicomFile(Database(), record); }

std::string RegisterDicomFile(DAL& dal, InstanceRecord& record)
{
    ConflictBackoff backoff(ConflictRetryBound());
    std::string older;
    std::string failure;
    try {
        // Nearly every file: the insert commits on its own, one round trip and one durable commit. On
        // MySQL and MariaDB the unique key refuses the row of an instance on record, so an insert that
        // takes needs no look-up before it; elsewhere the look-up comes first. Another sender may have
        // registered the same instance meanwhile: its row is then replaced.
        if (dal.IsMySqlFamily()) {
            if (dal.InsertUnlessDuplicate(InsertInstanceStatement(record)))
                return std::string();
        } else {
            std::list<std::string> olderPaths;
            dal.GetStringList(OlderCopyStatement(record, dal.Dialect()), olderPaths);
            if (olderPaths.empty() && dal.InsertUnlessDuplicate(InsertInstanceStatement(record)))
                return std::string();
        }
        failure = ReplaceOlderRow(dal, record, older);
        if (failure.empty())
            return older;
    } catch (const TransactionConflict& conflict) {
        failure = std::string("contention with other senders: ") + conflict.what();
    }
    // Other senders hold the rows or the table, or register the same instance: it passes within
    // moments, so the file is refused only once it has lasted beyond the bound.
    while (backoff.PauseBeforeNextAttempt()) {
        try {
            failure = ReplaceOlderRow(dal, record, older);
            if (failure.empty())
                return older;
        } catch (const TransactionConflict& conflict) {
            failure = std::string("contention with other senders: ") + conflict.what();
        }
    }
    throw std::runtime_error("The instance " + record.sopInstanceUID + " could not take its row in " +
                             std::to_string(ConflictRetryBound().count() / 1000) + " s: " + failure);
}
