/*
 * Builds each storage-commitment statement with SqlStatement, where Sql appends fixed text and
 * Text or Integer append a bound value, and runs it through the DAL. Requests live in
 * STORAGE_COMMIT_REQUEST and their instances in STORAGE_COMMIT_REQUEST_INSTANCES, joined by
 * scm_id. Reads of committed, failed or unfinished requests go through database views. Locking
 * hints and procedure calls differ by dialect.
 */
#include "plugin/commitment/commit_statements.h"

#include "toolkit/log/logger.h"

namespace {

const char kLineEnd[] = "\n";

}  // namespace

void GetCommitRequestIds(DAL& dal, const std::string& transactionUID, std::list<std::string>& ids)
{
    SqlStatement find("select scm_id from STORAGE_COMMIT_REQUEST ");
    // Inside the recording's transaction: a second recording of the transaction waits for this one.
    if (dal.Dialect() == SqlDialect::SqlServer)
        find.Sql("with (updlock, holdlock) ");
    find.Sql("where scm_transaction_uid = ").Text(transactionUID);
    // MySQL takes its lock with a trailing for update after the where clause; SQLite gets neither
    // hint.
    if (dal.Dialect() == SqlDialect::MySql)
        find.Sql(" for update");
    find.Sql(kLineEnd);
    dal.GetStringList(find, ids);
}

void DeleteCommitRequest(DAL& dal, const std::string& scmId)
{
    // Two statements, one at a time: not every back end runs a batch.
    SqlStatement instances("delete from STORAGE_COMMIT_REQUEST_INSTANCES where scm_id = ");
    instances.Text(scmId).Sql(kLineEnd);
    // Instance rows are deleted before their request row, so at no point do instances remain
    // without the request they belong to.
    dal.Execute(instances);
    SqlStatement request("delete from STORAGE_COMMIT_REQUEST where scm_id = ");
    request.Text(scmId).Sql(kLineEnd);
    dal.Execute(request);
}

int InsertCommitRequest(DAL& dal, const std::string& callingAE, const std::string& transactionUID,
                        const SopReferenceList& items)
{
    SqlStatement insert("insert into STORAGE_COMMIT_REQUEST (scm_source_ae, scm_transaction_uid, scm_kind) values (");
    // Every value is bound as text, the kind included.
    insert.Text(callingAE).Sql(",").Text(transactionUID).Sql(",").Text("1").Sql(")");
    dal.Execute(insert);

    // The newest: an earlier request of the transaction still owed on another association stays.
    SqlStatement select("select max(scm_id) from STORAGE_COMMIT_REQUEST where scm_transaction_uid = ");
    select.Text(transactionUID);
    // With several requests of one transaction, max returns the highest scm_id, which is the one
    // just inserted when ids grow with each insert.
    const int id = dal.GetRequiredInt(select);

    // One insert per item; an empty list records a request with no instance rows.
    for (const auto& item : items) {
        SqlStatement row("insert into STORAGE_COMMIT_REQUEST_INSTANCES (scm_id, sop_class_uid, sop_instance_uid) values (");
        row.Integer(id).Sql(",").Text(item.first).Sql(",").Text(item.second).Sql(")");
        dal.Execute(row);
    }
    // response_status is set only after every instance row exists.
    SqlStatement reset("update STORAGE_COMMIT_REQUEST set response_status = 0 where scm_id = ");
    reset.Integer(id);
    dal.Execute(reset);
    return id;
}

void TriggerCommitTask(DAL& dal, int scmId)
{
    SqlStatement read("select confvalue from CONFIGURATION_VIEW where confkey = ");
    read.Text("trigger_on_scm").Sql(";");
    // Any value other than "1" leaves the database's own processing uncalled.
    if (dal.GetString(read) != "1")
        return;
    SqlStatement call;
    switch (dal.Dialect()) {
    case SqlDialect::SqlServer:
        // Each dialect has its own syntax for calling the same stored procedure.
        call.Sql("exec QueueTaskFromSCM ").Integer(scmId).Sql(kLineEnd);
        break;
    case SqlDialect::MySql:
        call.Sql("CALL QueueTaskFromSCM(").Integer(scmId).Sql(")");
        break;
    case SqlDialect::SQLite:
        // The request stays recorded and is answered; only the database's follow-up is missing.
        TK_LOG_ERROR("Storage Commitment: trigger_on_scm is 1, but the SQLite database has no procedure "
                     "QueueTaskFromSCM. SCM ID: "
                     << scmId);
        // Returns before Execute, since call holds no statement for SQLite.
        return;
    }
    dal.Execute(call);
}

int GetCommitRequestId(DAL& dal, const std::string& transactionUID)
{
    SqlStatement select("select scm_id from STORAGE_COMMIT_REQUEST where scm_transaction_uid = ");
    select.Text(transactionUID);
    return dal.GetTransactionId(select, transactionUID);
}

void UpdateCommitInstanceStatus(DAL& dal, int scmId, const std::string& sopClassUID,
                                const std::string& sopInstanceUID, int status, uint16_t reason)
{
    SqlStatement update("update STORAGE_COMMIT_REQUEST_INSTANCES set status = ");
    update.Integer(status).Sql(" ");
    // Status 1 leaves failure_reason as it is; any other status also writes the reason.
    if (status != 1)
        update.Sql(" ,failure_reason = ").Integer(reason).Sql(" ");
    update.Sql("where scm_id = ").Integer(scmId).Sql(" and sop_class_uid = ").Text(sopClassUID);
    update.Sql(" and sop_instance_uid = ").Text(sopInstanceUID);
    dal.Execute(update);
}

void SetCommitResponseStatus(DAL& dal, int scmId, int value)
{
    SqlStatement update("update STORAGE_COMMIT_REQUEST set response_status = ");
    update.Integer(value).Sql(" where scm_id = ").Integer(scmId);
    dal.Execute(update);
}

void MarkCommitResultSentOnAssociation(DAL& dal, int scmId)
{
    SqlStatement update("update STORAGE_COMMIT_REQUEST set response_sent_on_assoc = 1 where scm_id = ");
    update.Integer(scmId);
    dal.Execute(update);
}

void IncrementCommitRetryCount(DAL& dal, int scmId)
{
    SqlStatement update(
        "update STORAGE_COMMIT_REQUEST set response_retry_count = response_retry_count + 1 where scm_id = ");
    update.Integer(scmId);
    dal.Execute(update);
}

void GetCommitInstances(DAL& dal, int scmId, SopReferenceList& instances, bool committed)
{
    SqlStatement select(committed ? "select * from STORAGE_COMMIT_SUCCEEDED_INSTANCES where scm_id="
                                  : "select * from STORAGE_COMMIT_FAILED_INSTANCES where scm_id=");
    select.Integer(scmId);
    dal.GetInstancePairs(select, instances);
}

void GetUnfinishedCommitRequests(DAL& dal, std::list<CommitRequest>& requests, const std::string* transactionUID)
{
    SqlStatement select("select * from UNFINISHED_STORAGE_COMMIT_REQUESTS");
    // Without a UID every unfinished request is read; with one, the view is narrowed to that
    // transaction.
    if (transactionUID)
        select.Sql(" where scm_transaction_uid = ").Text(*transactionUID);
    dal.GetCommitRequests(select, requests);
}

void GetStoredFilePaths(DAL& dal, const std::string& sopClassUID, const std::string& sopInstanceUID,
                        std::list<std::string>& paths)
{
    // A file is matched on both UIDs; several matching rows give several paths.
    SqlStatement select("select rel_path from DICOM_FILES where sop_instance_uid = ");
    select.Text(sopInstanceUID).Sql(" and sop_class_uid = ").Text(sopClassUID);
    dal.GetStringList(select, paths);
}
