#include "server/run/assoc_thread.h"

#include <system_error>
#include <thread>

#include "server/run/active_configuration.h"
#include "server/run/corvane.h"
#include "server/run/running_workers.h"
#include "server/host/event_messages.h"
#include "server/association/peltix_assoc.h"
#include "toolkit/log/log_batch.h"
#include "toolkit/log/logger.h"

namespace {

const int kCommandPollSeconds = 5;
const int kIdleBudgetSeconds = AssocThread::kIdleSeconds;

// The thread's body: the worker is deleted before an escaping exception is reported, so the
// report never touches it.
void RunWorker(AssocThread* worker)
{
    try {
        std::unique_ptr<AssocThread> owned(worker);
        owned->run();
    } catch (const std::exception& e) {
        CNTService::LogEvent(EventTypeError, EventUnknownError, e.what());
    } catch (...) {
        CNTService::LogEvent(EventTypeError, EventUnknownError, "Unknown error");
    }
}

}  // namespace

AssocThread::AssocThread(PELTIXAssoc* association)
    : association(association), abortsAtStart(Corvane::AbortCount())
{
    RunningWorkers::Enter();
    TK_LOG_DEBUG("AssocThread Started");
}

AssocThread::~AssocThread()
{
    association.reset();
    TK_LOG_DEBUG("AssocThread Ended");
    RunningWorkers::Leave();
}

void AssocThread::run()
{
    ServeAssociation();
}

bool AssocThread::start(AssocThread* worker)
{
    try {
        // Nothing here touches the worker once the thread exists: it may be gone already.
        std::thread(RunWorker, worker).detach();
        return true;
    } catch (const std::system_error& e) {
        delete worker;
        TK_LOG_ERROR("Cannot start a thread for the association: " << e.what());
        return false;
    }
}

void AssocThread::ServeAssociation()
{
    // A busy association's lines leave in few writes; nothing is kept while it waits on its peer.
    LogBatch batch;
    try {
        ServeCommands();
    } catch (...) {
        // Ended by an error, which its worker reports: the association is over all the same, and what
        // it still owes is the results sender's at once. That error is the one told.
        try {
            activeConfiguration->OnAssociationEnd();
        } catch (...) {
        }
        throw;
    }
    batch.End();
    activeConfiguration->OnAssociationEnd();
}

void AssocThread::ServeCommands()
{
    int budget = kIdleBudgetSeconds;
    association->TakeTimeoutFlag();
    while (CNTService::IsRunning() && budget > 0) {
        // The run loop clears the flag after its next empty poll, maybe before this worker looked.
        if (Corvane::IsAbortRequested() || Corvane::AbortCount() != abortsAtStart) {
            TK_LOG_INFO("Check abort flat is on. Hard stopping association.");
            break;
        }
        if (association->ProcessNextCommand(kCommandPollSeconds, association.get(), false)) {
            budget = kIdleBudgetSeconds;
            if (association->HasPendingCommitResult()) {
                BeforeConfigurationLogs();
                if (activeConfiguration->SendCommitResultOnSameAssociation()) {
                    // Requests the peer sends while a result is on its way are answered then, and queue.
                    while (association->HasPendingCommitResult()) {
                        association->SendPendingCommitResult();
                        association->DropOldestPendingCommitResult();
                    }
                } else {
                    // Never sent here: the plug-in's sender delivers them, and nothing piles up.
                    association->DropPendingCommitResults();
                }
            }
            continue;
        }
        if (!association->TakeTimeoutFlag()) {
            TK_LOG_DEBUG("Assocation ended (not timeout)");
            break;
        }
        budget -= kCommandPollSeconds;
        TK_LOG_DEBUG("Assocation timed out");
    }
}

ConnectedAssocThread::ConnectedAssocThread(PELTIXAssoc* association, const std::string& aeTitle)
    : AssocThread(association), aeTitle(aeTitle)
{
}

ConnectedAssocThread::~ConnectedAssocThread() {}

void ConnectedAssocThread::run()
{
    int timeout = 0;
    try {
        timeout = activeConfiguration->GetAssociationRequestTimeout();
    } catch (...) {
        // Left waiting, the connection would be handed to a new worker at the next poll.
        association->Refuse(association->GetDimseTimeout());
        throw;
    }
    TK_LOG_DEBUG("Waiting for association request for " << timeout << " seconds.");
    if (association->Listen(aeTitle.c_str(), timeout)) {
        ServeAssociation();
        return;
    }
    // A port probe (connect, then close) is no failed association.
    if (!association->ConnectionBroughtNothing())
        TK_LOG_ERROR("Connected assoc didn't go through, maybe timeout");
}
