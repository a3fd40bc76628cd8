#include "plugin/commitment/commit_bookkeeping.h"

#include <cstdlib>
#include <exception>
#include <list>
#include <memory>
#include <optional>

#include "plugin/commitment/commit_statements.h"
#include "plugin/commitment/committed_files.h"
#include "plugin/commitment/owed_commit_results.h"
#include "plugin/dal/conflict_backoff.h"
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
    OwedCommitResults& owed = OwedCommitResults::Instance();
    int id = 0;
    RunRetryingConflicts("The storage commitment request " + transactionUID + " could not be recorded", [&] {
        // One unit: a second request of the transaction recorded at the same moment waits for this
        // one, so each reads back its own id and no instance row outlives its request. Undone whole
        // to break a deadlock with the other recording, it runs again.
        std::unique_ptr<DalTransaction> transaction = dal.BeginTransaction();
        std::list<std::string> earlier;
        GetCommitRequestIds(dal, transactionUID, earlier);
        // An earlier request whose result another association still owes is that requester's answer;
        // one whose result is on its way is marked when it arrived.
        for (const std::string& earlierId : earlier) {
            const int earlierScmId = std::atoi(earlierId.c_str());
            if (!owed.IsOwedElsewhere(earlierScmId) && !owed.IsBeingSent(earlierScmId))
                DeleteCommitRequest(dal, earlierId);
        }
        id = InsertCommitRequest(dal, callingAE, transactionUID, items);
        // Claimed before anyone else can see it: the sender never takes what this association sends.
        if (id > 0)
            owed.Claim(id, transactionUID);
        try {
            transaction->Commit();
        } catch (...) {
            owed.Withdraw(id);
            throw;
        }
    });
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
                      SopReferenceList& committed, SopReferenceList& failed, CommitRequest& read)
{
    OwedCommitResults& owed = OwedCommitResults::Instance();
    std::list<CommitRequest> requests;
    GetUnfinishedCommitRequests(dal, requests, &transactionUID);
    // The request this association recorded, when another one of the transaction is also waiting;
    // another association's is that association's to answer.
    const std::optional<int> own = owed.ClaimedHere(transactionUID);
    requests.remove_if([&](const CommitRequest& r) { return own ? r.scmId != *own : owed.IsOwedElsewhere(r.scmId); });
    if (requests.empty())
        return false;
    read = requests.front();
    // Sent from here on: its outcome is recorded for this request, and nothing replaces it meanwhile.
    if (!own)
        owed.Claim(read.scmId, transactionUID);
    owed.Sending(read.scmId);
    SopReferenceList confirmed;
    SopReferenceList refused;
    GetCommitInstances(dal, read.scmId, confirmed, true);
    GetCommitInstances(dal, read.scmId, refused, false);
    ConfirmCommittedFiles(dal, storagePath, confirmed, refused);
    committed.splice(committed.end(), confirmed);
    failed.splice(failed.end(), refused);
    return true;
}

void RecordCommitResultSent(DAL& dal, const CommitRequest& read, bool sent)
{
    if (sent) {
        SetCommitResponseStatus(dal, read.scmId, 0);
        MarkCommitResultSentOnAssociation(dal, read.scmId);
    } else {
        // Nobody else can deliver it; the unfinished list keeps a request without address only until
        // its failure counts.
        if (!RequesterAddressKnown(read))
            ReportUndeliverableResult(read);
        // Counted as failed, it is the sender's from here on.
        IncrementCommitRetryCount(dal, read.scmId);
    }
    OwedCommitResults::Instance().ReleaseHere(read.scmId);
}

bool RequesterAddressKnown(const CommitRequest& request)
{
    return !request.host.empty() && request.port != 0;
}

void ReportUndeliverableResult(const CommitRequest& request)
{
    TK_LOG_ERROR("Storage Commitment: the result cannot be sent to "
                 << request.aeTitle << ": no address is known for that AE title. SCM ID: " << request.scmId);
}

bool CommitResultsOnSameAssociation()
{
    // A missing setting is its default, without the error a required read would report.
    try {
        const std::string value = GetConfigValue(kSameAssociationKey);
        if (!value.empty())
            return value == "1";
        return !Database().Exists(ConfigurationStatement(kSameAssociationKey, conf_id()));
    } catch (const std::exception&) {
        return true;
    }
}
