#include "plugin/commitment/commit_bookkeeping.h"

#include <exception>
#include <list>

#include "plugin/commitment/commit_statements.h"
#include "plugin/commitment/committed_files.h"
#include "plugin/dal/open_database.h"
#include "plugin/settings/configuration_values.h"
#include "server/plugin_api/commit_result_text.h"
#include "toolkit/log/logger.h"

namespace {

const int kCommitted = 1;
const int kFailed = 2;
const char kSameAssociationKey[] = "scm_on_same_assoc";

}  // namespace

bool RecordCommitRequest(DAL& dal, const std::string& callingAE, const std::string& transactionUID,
                         const SopReferenceList& items)
{
    DeleteCommitRequest(dal, transactionUID);
    const int id = InsertCommitRequest(dal, callingAE, transactionUID, items);
    if (id > 0)
        TriggerCommitTask(dal, id);
    return id > 0;
}

bool RecordCommitResult(DAL& dal, const char* transactionUID, const char* committed, const char* failed,
                        uint16_t eventTypeID)
{
    const int id = GetCommitRequestId(dal, transactionUID ? transactionUID : "");
    if (id == -1)
        return false;
    for (const auto& item : ReadCommittedText(committed))
        UpdateCommitInstanceStatus(dal, id, item.first, item.second, kCommitted, 0);
    for (const auto& item : ReadFailedText(failed))
        UpdateCommitInstanceStatus(dal, id, item.sopClassUID, item.sopInstanceUID, kFailed, item.failureReason);
    SetCommitResponseStatus(dal, id, eventTypeID == 1 ? 1 : 2);
    return true;
}

bool ReadCommitResult(DAL& dal, const std::string& storagePath, const std::string& transactionUID,
                      SopReferenceList& committed, SopReferenceList& failed)
{
    std::list<CommitRequest> requests;
    GetUnfinishedCommitRequests(dal, requests, &transactionUID);
    if (requests.empty())
        return false;
    const int id = requests.front().scmId;
    SopReferenceList confirmed;
    SopReferenceList refused;
    GetCommitInstances(dal, id, confirmed, true);
    GetCommitInstances(dal, id, refused, false);
    ConfirmCommittedFiles(dal, storagePath, confirmed, refused);
    committed.splice(committed.end(), confirmed);
    failed.splice(failed.end(), refused);
    return true;
}

void RecordCommitResultSent(DAL& dal, const std::string& transactionUID, bool sent)
{
    if (sent) {
        ResetCommitResponseStatus(dal, transactionUID);
        MarkCommitResultSentOnAssociation(dal, transactionUID);
        return;
    }
    // Asked before the failure counts: the unfinished list keeps a request without address only until then.
    std::list<CommitRequest> requests;
    GetUnfinishedCommitRequests(dal, requests, &transactionUID);
    if (!requests.empty())
        HasRequesterAddress(requests.front());
    IncrementCommitRetryCountByUid(dal, transactionUID);
}

bool HasRequesterAddress(const CommitRequest& request)
{
    if (!request.host.empty() && request.port != 0)
        return true;
    TK_LOG_ERROR("Storage Commitment: the result cannot be sent to "
                 << request.aeTitle << ": no address is known for that AE title. SCM ID: " << request.scmId);
    return false;
}

bool CommitResultsOnSameAssociation()
{
    try {
        return GetLongConfigValue(kSameAssociationKey) == "1";
    } catch (const std::exception&) {
        return true;
    }
}

bool CommitResultsOnSameAssociationQuietly()
{
    try {
        const std::string value = GetConfigValue(kSameAssociationKey);
        if (!value.empty())
            return value == "1";
        return !Database().Exists(ConfigurationStatement(kSameAssociationKey, conf_id()));
    } catch (const std::exception&) {
        return true;
    }
}
