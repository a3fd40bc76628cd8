#include "plugin/storing/register_dicom_file.h"

#include <list>
#include <memory>
#include <stdexcept>

#include "plugin/dal/conflict_backoff.h"
#include "plugin/dal/open_database.h"
#include "plugin/query/text_match.h"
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

// The name as the unique key compares it: a row that holds it with trailing empty components (an
// earlier version's, other software's) is the same instance.
SqlStatement& AppendName(SqlStatement& sql, const std::string& name)
{
    if (name.empty())
        return AppendKey(sql, " where", "patient_name", name);
    AppendOneOf(sql.Sql(" where patient_name"), StoredNameForms(name));
    return sql;
}

SqlStatement& AppendSixKeys(SqlStatement& sql, const InstanceRecord& r)
{
    AppendName(sql, r.patientName);
    AppendKey(sql, " and", "patient_id", r.patientID);
    AppendKey(sql, " and", "study_instance_uid", r.studyInstanceUID);
    AppendKey(sql, " and", "series_instance_uid", r.seriesInstanceUID);
    AppendKey(sql, " and", "sop_class_uid", r.sopClassUID);
    AppendKey(sql, " and", "sop_instance_uid", r.sopInstanceUID);
    return sql.Sql(" and task_id IS NULL");
}

// The older row goes only together with the new one taking its place. Read again under a lock:
// replacements of one instance take turns, and each names the row it replaced. False when the rows
// changed since the read (another sender's registration): it is to run again.
bool ReplaceOlderRow(DAL& dal, InstanceRecord& record, std::string& older)
{
    std::unique_ptr<DalTransaction> transaction = dal.BeginTransaction();
    std::list<std::string> olderPaths;
    dal.GetStringList(OlderCopyStatement(record, dal.IsMySqlFamily()), olderPaths);
    older.clear();
    // Read committed takes no gap lock: a row committed after the read would go with the delete
    // unnamed, and its file with no WARNING to find it by.
    if (dal.Execute(DeleteOlderCopyStatement(record)) != static_cast<int>(olderPaths.size()))
        return false;
    if (!olderPaths.empty())
        older = olderPaths.front();
    if (!dal.InsertUnlessDuplicate(InsertInstanceStatement(record)))
        return false;
    transaction->Commit();
    return true;
}

}  // namespace

SqlStatement OlderCopyStatement(const InstanceRecord& record, bool locking)
{
    SqlStatement sql("select rel_path from DICOM_FILES ");
    AppendSixKeys(sql, record);
    return locking ? sql.Sql(" for update") : sql;
}

SqlStatement DeleteOlderCopyStatement(const InstanceRecord& record)
{
    SqlStatement sql("delete from DICOM_FILES");
    return AppendSixKeys(sql, record);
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
    std::string lastConflict = "registered by another sender at each attempt";
    try {
        // Nearly every file: the insert commits on its own, one round trip and one durable commit.
        // Another sender may have registered the same instance since the look-up: its row is then
        // replaced.
        std::list<std::string> olderPaths;
        dal.GetStringList(OlderCopyStatement(record), olderPaths);
        if (olderPaths.empty() && dal.InsertUnlessDuplicate(InsertInstanceStatement(record)))
            return std::string();
        if (ReplaceOlderRow(dal, record, older))
            return older;
    } catch (const TransactionConflict& conflict) {
        lastConflict = conflict.what();
    }
    // Contention: other senders hold the rows or the table. It passes within moments, so the file is
    // refused only once it has lasted beyond the bound.
    while (backoff.PauseBeforeNextAttempt()) {
        try {
            if (ReplaceOlderRow(dal, record, older))
                return older;
        } catch (const TransactionConflict& conflict) {
            lastConflict = conflict.what();
        }
    }
    throw std::runtime_error("The instance " + record.sopInstanceUID + " could not take its row in " +
                             std::to_string(ConflictRetryBound().count() / 1000) +
                             " s of contention with other senders: " + lastConflict);
}
