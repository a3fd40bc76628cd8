#include "plugin/commitment/commit_results_pass.h"

#include <list>
#include <optional>
#include <set>

#include "plugin/commitment/commit_bookkeeping.h"
#include "plugin/commitment/commit_result_delivery.h"
#include "plugin/commitment/commit_retry_schedule.h"
#include "plugin/commitment/commit_statements.h"
#include "plugin/commitment/committed_files.h"
#include "plugin/commitment/owed_commit_results.h"
#include "toolkit/log/logger.h"

namespace {

const int kSentByResultsSender = 3;

}  // namespace

CommitResultsPass::CommitResultsPass(DAL& dal, const std::string& ourAETitle, const std::string& storagePath)
    : dal_(dal), ourAETitle_(ourAETitle), storagePath_(storagePath)
{
}

void CommitResultsPass::Run(const std::atomic<bool>& stopping)
{
    // Taken before the read: what an association did with a request after it is newer than the list.
    const auto readAt = OwedCommitResults::Clock::now();
    std::list<CommitRequest> requests;
    GetUnfinishedCommitRequests(dal_, requests);
    TK_LOG_DEBUG("Storage Commitment: Found " << requests.size() << " requests to process");
    // Requests the database no longer lists need no waiting time kept.
    std::set<int> waiting;
    for (const CommitRequest& request : requests)
        waiting.insert(request.scmId);
    CommitRetrySchedule::Instance().Retain(waiting);
    std::optional<bool> onSameAssociation;
    for (const CommitRequest& request : requests) {
        if (stopping)
            return;
        // A result that an association of this process is sending on itself is not this pass's. Any
        // other is: the association failed to send it, ended first, or belonged to a process that
        // is gone.
        if (OwedCommitResults::Instance().HandledByAssociationSince(request.scmId, readAt)) {
            if (!onSameAssociation)
                onSameAssociation = CommitResultsOnSameAssociation();
            if (*onSameAssociation)
                continue;
        }
        const auto now = CommitRetrySchedule::Clock::now();
        if (!CommitRetrySchedule::Instance().IsDue(request.scmId, request.retryCount, now))
            continue;
        TK_LOG_DEBUG("Storage Commitment: processing SCM ID: " << request.scmId << ", Transaction UID: "
                                                                << request.transactionUID
                                                                << ", Source AE Title: " << request.aeTitle);
        if (RequesterAddressKnown(request)) {
            SendResult(request);
            continue;
        }
        // Said once: counted as a failed send, it leaves the unfinished list.
        ReportUndeliverableResult(request);
        RecordFailedAttempt(request.scmId);
    }
}

void CommitResultsPass::SendResult(const CommitRequest& request)
{
    SopReferenceList committed;
    SopReferenceList failed;
    GetCommitInstances(dal_, request.scmId, committed, true);
    GetCommitInstances(dal_, request.scmId, failed, false);
    ConfirmCommittedFiles(dal_, storagePath_, committed, failed);

    switch (DeliverCommitResult(ourAETitle_, request, committed, failed)) {
    case CommitDelivery::Sent:
        SetCommitResponseStatus(dal_, request.scmId, kSentByResultsSender);
        CommitRetrySchedule::Instance().Forget(request.scmId);
        return;
    case CommitDelivery::NetworkFailed:
        TK_LOG_ERROR("Storage Commitment: Network initialization failed. SCM ID: " << request.scmId);
        break;
    case CommitDelivery::AssociationRefused:
        TK_LOG_ERROR("Storage Commitment: Request association failed. SCM ID: " << request.scmId);
        break;
    case CommitDelivery::ServiceRefused:
        TK_LOG_ERROR("Storage Commitment: Service is not supported by " << request.aeTitle << ". Giving up.");
        break;
    case CommitDelivery::ReportFailed:
        break;  // the toolkit said why
    }
    RecordFailedAttempt(request.scmId);
}

void CommitResultsPass::RecordFailedAttempt(int scmId)
{
    // A failed attempt counts, and waits before the next one.
    IncrementCommitRetryCount(dal_, scmId);
    CommitRetrySchedule::Instance().RecordFailure(scmId, CommitRetrySchedule::Clock::now());
}
