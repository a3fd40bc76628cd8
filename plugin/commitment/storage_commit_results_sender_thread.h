#pragma once

#include <chrono>
#include <string>

// One pass over the storage-commitment requests whose result is still to be sent: each requester gets
// its result on an association of its own. At most one pass runs in the process; its thread is
// detached and the object deletes itself when the pass ends.
class StorageCommitResultsSenderThread {
public:
    ~StorageCommitResultsSenderThread();  // clears the running pass under the sender mutex
    StorageCommitResultsSenderThread(const StorageCommitResultsSenderThread&) = delete;
    StorageCommitResultsSenderThread& operator=(const StorageCommitResultsSenderThread&) = delete;

    // Starts a pass unless one runs or a stop was asked for; true when this call started one.
    static bool StartUnlessRunning(const std::string& ourAETitle, const std::string& storagePath);
    static bool IsRunning();
    // Waits up to `timeout` for the running pass to end; true when none runs.
    static bool WaitUntilIdle(std::chrono::milliseconds timeout);
    // No pass starts any more; a running one ends after its current request. True when it ended in time.
    static bool Stop(std::chrono::milliseconds timeout);

private:
    StorageCommitResultsSenderThread(const std::string& ourAETitle, const std::string& storagePath);
    // The thread's body: the pass, then the object's end.
    void Run();
    void Pass();

    const std::string ourAETitle_;
    const std::string storagePath_;
};
