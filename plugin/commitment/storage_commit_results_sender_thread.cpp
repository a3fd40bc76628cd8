/*
 * Runs at most one detached results-sender thread per process. StartUnlessRunning creates the
 * object under the shared mutex and hands it to a new thread, and Run deletes it when Pass
 * returns. The destructor clears the running pointer and wakes waiters. Stop sets a flag the pass
 * checks between requests, then waits for the thread to end; once the flag is set, no new thread
 * starts.
 */
#include "plugin/commitment/storage_commit_results_sender_thread.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "plugin/commitment/commit_results_pass.h"
#include "plugin/dal/open_database.h"
#include "plugin/events/event_logger.h"
#include "plugin/events/plugin_event_id.h"

namespace {

// The sender mutex and what it guards. Never destroyed: a pass may still run while the process ends.
struct SenderState {
    std::mutex mutex;
    std::condition_variable ended;
    // Non-null exactly while a thread owns a sender object; the code here only compares it with
    // null.
    StorageCommitResultsSenderThread* running = nullptr;
    // Atomic because the pass reads it without the mutex; nothing here resets it, so Stop is
    // final.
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
    // Clearing running under the lock before notify_all means no WaitUntilIdle caller can miss the
    // change.
    state.ended.notify_all();
}

bool StorageCommitResultsSenderThread::StartUnlessRunning(const std::string& ourAETitle,
                                                          const std::string& storagePath)
{
    SenderState& state = State();
    // Declared before the lock: should the thread not start, the object ends after the lock is free.
    std::unique_ptr<StorageCommitResultsSenderThread> sender;
    std::lock_guard<std::mutex> lock(state.mutex);
    // Refused while a pass runs or after Stop.
    if (state.running || state.stopping)
        return false;
    sender.reset(new StorageCommitResultsSenderThread(ourAETitle, storagePath));
    // Nobody joins the pass: the thread owns the object from here on.
    std::thread(&StorageCommitResultsSenderThread::Run, sender.get()).detach();
    // Set only after the thread started: a throwing std::thread constructor leaves sender owning
    // the object and running null.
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
    // True once running is null, false when the timeout passes first.
    return state.ended.wait_for(lock, timeout, [&state] { return state.running == nullptr; });
}

bool StorageCommitResultsSenderThread::Stop(std::chrono::milliseconds timeout)
{
    State().stopping = true;
    return WaitUntilIdle(timeout);
}

void StorageCommitResultsSenderThread::Run()
{
    // Owning the object from the start means its destructor, which clears running, runs when Run
    // returns.
    std::unique_ptr<StorageCommitResultsSenderThread> self(this);
    try {
        Pass();
    } catch (const std::exception& e) {
        // Only std::exception types are caught and logged; the thread then returns normally, and
        // the destructor clears running.
        EventLogger::LogEvent(0, 0, PluginMsgCommitThreadException, e.what());
    }
}

void StorageCommitResultsSenderThread::Pass()
{
    CommitResultsPass(Database(), ourAETitle_, storagePath_).Run(State().stopping);
}
