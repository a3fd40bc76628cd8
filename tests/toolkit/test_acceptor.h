#pragma once

// A small acceptor built on the toolkit, served the way the server's run loop and workers serve
// associations: one polling thread that hands each waiting connection to a worker thread.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/association/association.h"
#include "toolkit/network/network.h"

class DcmAssociationConfiguration;
class TestAcceptor;

struct AcceptorOptions {
    std::string aeTitle = "CORVANE";
    // Null: every association is allowed.
    std::function<bool(const std::string& calling, const std::string& called)> allow;
    // Non-null: negotiate by this profile.
    DcmAssociationConfiguration* profiles = nullptr;
    std::string profileName;
    bool acceptStorage = true;
    bool acceptJpegLossless = true;
    bool acceptStorageCommitment = false;
    // Where the n-th received object goes (n from 1); null or empty: no target.
    std::function<std::string(int n)> storeFileName;
    // Called once the name is chosen, e.g. to keep a created file for it.
    std::function<void(Association<std::string>& association, const std::string& fileName)> namedStoreFile;
    // The application's verdict on a stored file; null: accepted.
    std::function<bool(Association<std::string>& association, const std::string& fileName)> onFileStored;
    bool storeInMemory = false;
    bool acceptQueryRetrieve = false;
    // The source of a C-FIND's responses; null: no mediator (the query is refused).
    std::function<FindResultsMediator*()> findMediator;
    // The source of a C-MOVE's files and destination; null: no mediator (the move is refused).
    std::function<MoveResultsMediator<std::string>*(const std::string& moveDestination)> moveMediator;
    int dimseTimeout = 2;
    int requestTimeout = 5;
    int idleSeconds = 10;  // an association with no command for this long ends
};

// What the acceptor saw, read by the test thread.
struct AcceptorEvents {
    int accepted = 0;
    int listenFailures = 0;
    int ended = 0;
    int echoes = 0;
    int errors = 0;
    int timeouts = 0;
    int released = 0;
    int aborted = 0;
    std::vector<std::string> exceptions;  // what ended a worker
    std::vector<int> rejectCodes;
    std::vector<std::string> storedFiles;
    std::vector<std::string> failedFiles;
};

class AcceptorServer {
public:
    explicit AcceptorServer(AcceptorOptions options = AcceptorOptions());
    ~AcceptorServer();
    AcceptorServer(const AcceptorServer&) = delete;
    AcceptorServer& operator=(const AcceptorServer&) = delete;

    unsigned short Port() const { return port_; }
    const AcceptorOptions& Options() const { return options_; }
    AcceptorEvents Events();
    // Waits until `done` holds for the events, at most `timeoutMs`.
    bool WaitFor(const std::function<bool(const AcceptorEvents&)>& done, int timeoutMs);
    // Stops polling; true when every worker ended within `timeoutMs`. Joins them all.
    bool Stop(int timeoutMs = 10000);

    template <class F>
    void Record(F change)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            change(events_);
        }
        changed_.notify_all();
    }

private:
    void RunLoop();
    void Serve(std::unique_ptr<TestAcceptor> association);

    AcceptorOptions options_;
    unsigned short port_;
    DicomNetwork network_;
    std::atomic<bool> running_;
    std::atomic<int> storeCount_;
    std::mutex mutex_;
    std::condition_variable changed_;
    AcceptorEvents events_;
    int liveWorkers_;
    std::vector<std::thread> workers_;
    std::thread loop_;

    friend class TestAcceptor;
};
