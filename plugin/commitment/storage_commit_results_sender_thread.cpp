#include "plugin/commitment/storage_commit_results_sender_thread.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "plugin/commitment/commit_bookkeeping.h"
#include "plugin/commitment/commit_result_delivery.h"
#include "plugin/commitment/commit_retry_schedule.h"
#include "plugin/commitment/commit_statements.h"
#include "plugin/commitment/committed_files.h"
#include "plugin/dal/open_database.h"
#include "plugin/events/event_logger.h"
#include "plugin/events/plugin_event_id.h"
#include "toolkit/log/logger.h"

namespace {

const int kSentByResultsSender = 3;

// The sender mutex and what it guards. Never destroyed: a pass may still run while the process ends.
struct SenderState {
    std::mutex mutex;
    std::condition_variable ended;
    StorageCommitResultsSenderThread* running = nullptr;
    std::atomic<bool> stopping{false};
};

SenderState& State()
{
    static SenderState* state = new SenderState;
    return *state;
}

}  // namespace

StorageCommitResultsSenderThread::StorageCommitResultsSenderThread(const std::string& ourAETitle,
                                                                   const std::string& storagePath)
    : ourAETitle_(ourAETitle), storagePath_(storagePath)
{
}

StorageCommitResultsSenderThread::~StorageCommitResultsSenderThread()
{
    SenderState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.running = nullptr;
    state.ended.notify_all();
}

bool StorageCommitResultsSenderThread::StartUnlessRunning(const std::string& ourAETitle,
                                                          const std::string& storagePath)
{
    SenderState& state = State();
    // Declared before the lock: should the thread not start, the object ends after the lock is free.
    std::unique_ptr<StorageCommitResultsSenderThread> sender;
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.running || state.stopping)
        return false;
    sender.reset(new StorageCommitResultsSenderThread(ourAETitle, storagePath));
    // Nobody joins the pass: the thread owns the object from here on.
    std::thread(&StorageCommitResultsSenderThread::Run, sender.get()).detach();
    state.running = sender.release();
    return true;
}

bool StorageCommitResultsSenderThread::IsRunning()
{
    SenderState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.running != nullptr;
}

bool StorageCommitResultsSenderThread::WaitUntilIdle(std::chrono::milliseconds timeout)
{
    SenderState& state = State();
    std::unique_lock<std::mutex> lock(state.mutex);
    return state.ended.wait_for(lock, timeout, [&state] { return state.running == nullptr; });
}

bool StorageCommitResultsSenderThread::Stop(std::chrono::milliseconds timeout)
{
    State().stopping = true;
    return WaitUntilIdle(timeout);
}

void StorageCommitResultsSenderThread::Run()
{
    std::unique_ptr<StorageCommitResultsSenderThread> self(this);
    try {
        Pass();
    } catch (const std::exception& e) {
        EventLogger::LogEvent(0, 0, PluginMsgCommitThreadException, e.what());
    }
}

void StorageCommitResultsSenderThread::Pass()
{
    DAL& dal = Database();
    std::list<CommitRequest> requests;
    GetUnfinishedCommitRequests(dal, requests);
    TK_LOG_DEBUG("Storage Commitment: Found " << requests.size() << " requests to process");
    // Requests the database no longer lists need no waiting time kept.
    std::set<int> waiting;
    for (const CommitRequest& request : requests)
        waiting.insert(request.scmId);
    CommitRetrySchedule::Instance().Retain(waiting);
    std::optional<bool> onSameAssociation;
    for (const CommitRequest& request : requests) {
        if (State().stopping)
            return;
        const int retries = GetCommitRetryCount(dal, request.scmId);
        // Results that go back on the requesting association are this pass's only once that send failed.
        if (retries == 0) {
            if (!onSameAssociation)
                onSameAssociation = CommitResultsOnSameAssociationQuietly();
            if (*onSameAssociation)
                continue;
        }
        if (!CommitRetrySchedule::Instance().IsDue(request.scmId, retries, CommitRetrySchedule::Clock::now()))
            continue;
        TK_LOG_DEBUG("Storage Commitment: processing SCM ID: " << request.scmId << ", Transaction UID: "
                                                                << request.transactionUID
                                                                << ", Source AE Title: " << request.aeTitle);
        SendResult(dal, request);
    }
}

void StorageCommitResultsSenderThread::SendResult(DAL& dal, const CommitRequest& request)
{
    SopReferenceList committed;
    SopReferenceList failed;
    GetCommitInstances(dal, request.scmId, committed, true);
    GetCommitInstances(dal, request.scmId, failed, false);
    ConfirmCommittedFiles(dal, storagePath_, committed, failed);

    switch (DeliverCommitResult(ourAETitle_, request, committed, failed)) {
    case CommitDelivery::Sent:
        SetCommitResponseStatus(dal, request.scmId, kSentByResultsSender);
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
    // A failed attempt counts, and waits before the next one.
    IncrementCommitRetryCount(dal, request.scmId);
    CommitRetrySchedule::Instance().RecordFailure(request.scmId, CommitRetrySchedule::Clock::now());
}
