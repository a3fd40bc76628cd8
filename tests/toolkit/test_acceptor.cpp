/*
 * Implements the acceptor that AcceptorServer runs. A polling thread makes a TestAcceptor for each
 * try and, when a connection waits, hands it to a worker thread. The worker listens, then
 * processes commands until the association ends, stays idle too long or the server stops. Each
 * callback answers from the server's AcceptorOptions and records into the shared AcceptorEvents
 * under the server's mutex, which wakes WaitFor. Stop ends polling, waits for the live worker
 * count to reach zero, then joins every worker.
 */
#include "test_acceptor.h"

#include <chrono>
#include <stdexcept>

#include "support/test_support.h"
#include "toolkit/network/connection_hand_off.h"

class TestAcceptor : public Association<std::string> {
public:
    explicit TestAcceptor(AcceptorServer& server) : server_(server), timedOut(false)
    {
        // Timeouts and in-memory storage are set from the options when the acceptor is
        // constructed.
        SetDimseTimeout(server.Options().dimseTimeout);
        SetStoreInMemory(server.Options().storeInMemory);
    }

    bool AllowAssociation(const char* calling, const char* called, const char*) override
    {
        // A null allow accepts every calling and called title.
        return !server_.Options().allow || server_.Options().allow(calling, called);
    }
    DcmAssociationConfiguration* GetAssociationConfiguration(const char*, const char*, const char*,
                                                             std::string& profileName) override
    {
        profileName = server_.Options().profileName;
        return server_.Options().profiles;
    }
    bool AcceptStorage() override { return server_.Options().acceptStorage; }
    bool AcceptJpegLossless() override { return server_.Options().acceptJpegLossless; }
    bool AcceptStorageCommitment() override { return server_.Options().acceptStorageCommitment; }
    bool AcceptQueryRetrieve() override { return server_.Options().acceptQueryRetrieve; }
    FindResultsMediator* OnFindRequest(std::string, DcmDataset*) override
    {
        return server_.Options().findMediator ? server_.Options().findMediator() : nullptr;
    }
    MoveResultsMediator<std::string>* OnMoveRequest(std::string, DcmDataset*, std::string moveDestination) override
    {
        return server_.Options().moveMediator ? server_.Options().moveMediator(moveDestination) : nullptr;
    }
    bool OnEcho() override
    {
        server_.Record([](AcceptorEvents& e) { ++e.echoes; });
        return false;  // not used by the toolkit
    }
    void GetStoreFileName(std::string& fileName) override
    {
        // storeCount_ is atomic, so parallel workers draw distinct numbers 1, 2, 3 in arrival
        // order; namedStoreFile sees the name even when storeFileName is null and fileName keeps
        // the value it came with.
        if (server_.Options().storeFileName)
            fileName = server_.Options().storeFileName(++server_.storeCount_);
        if (server_.Options().namedStoreFile)
            server_.Options().namedStoreFile(*this, fileName);
    }
    bool OnFileStored(std::string fileName) override
    {
        // The application's verdict is taken before the file is recorded, so a test that sees it
        // in storedFiles knows onFileStored has already run.
        const bool ok = !server_.Options().onFileStored || server_.Options().onFileStored(*this, fileName);
        server_.Record([&](AcceptorEvents& e) { e.storedFiles.push_back(fileName); });
        return ok;
    }
    void OnStoreFailed(std::string fileName) override
    {
        server_.Record([&](AcceptorEvents& e) { e.failedFiles.push_back(fileName); });
    }
    void OnAssociationRejected(int code) override
    {
        server_.Record([&](AcceptorEvents& e) { e.rejectCodes.push_back(code); });
    }
    void OnAssociationError() override
    {
        server_.Record([](AcceptorEvents& e) { ++e.errors; });
    }
    void OnTimeout() override
    {
        // Serve clears this flag before each command and reads it afterwards to tell an idle wait
        // from an association that ended.
        timedOut = true;
        server_.Record([](AcceptorEvents& e) { ++e.timeouts; });
    }
    void OnAssociationReleased() override
    {
        server_.Record([](AcceptorEvents& e) { ++e.released; });
    }
    void OnAssociationAborted() override
    {
        server_.Record([](AcceptorEvents& e) { ++e.aborted; });
    }

    AcceptorServer& server_;
    bool timedOut;
};

AcceptorServer::AcceptorServer(AcceptorOptions options)
    : options_(std::move(options)), port_(testsupport::FreePort()), running_(true), storeCount_(0), liveWorkers_(0)
{
    if (network_.Initialize(port_, NET_ACCEPTORREQUESTOR).bad())
        throw std::runtime_error("cannot listen");
    loop_ = std::thread([this] { RunLoop(); });
}

AcceptorServer::~AcceptorServer()
{
    Stop();
}

AcceptorEvents AcceptorServer::Events()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

bool AcceptorServer::WaitFor(const std::function<bool(const AcceptorEvents&)>& done, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns false when the timeout passes with done still false on the events.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return done(events_); });
}

bool AcceptorServer::Stop(int timeoutMs)
{
    // Polling stops first, so no worker is added after the count is checked; a second call, as
    // from the destructor, finds the loop joined and the workers cleared.
    running_ = false;
    if (loop_.joinable())
        loop_.join();
    bool allEnded;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Workers are joined even if this wait timed out, so the result only says whether they
        // ended within timeoutMs.
        allEnded = changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return liveWorkers_ == 0; });
    }
    for (std::thread& worker : workers_)
        worker.join();
    workers_.clear();
    return allEnded;
}

void AcceptorServer::RunLoop()
{
    while (running_) {
        // A fresh acceptor is made on every pass and discarded when no association waits within
        // the zero timeout.
        auto association = std::make_unique<TestAcceptor>(*this);
        if (!association->IsAssociationWaiting(network_, 0)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        std::shared_ptr<ConnectionHandOff> handOff = association->GetConnectionHandOff();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The count rises before the worker starts, so Stop cannot see zero while a handed-off
            // connection is still unserved.
            ++liveWorkers_;
        }
        // Ownership passes to the worker through a released pointer that Serve wraps again in a
        // unique_ptr.
        workers_.emplace_back([this, a = association.release()] { Serve(std::unique_ptr<TestAcceptor>(a)); });
        // The connection stays on the listening socket until the worker has accepted it.
        handOff->Wait(-1);
    }
}

void AcceptorServer::Serve(std::unique_ptr<TestAcceptor> association)
{
    if (association->Listen(options_.aeTitle.c_str(), options_.requestTimeout)) {
        Record([](AcceptorEvents& e) { ++e.accepted; });
        int idle = 0;
        try {
            // A handled command resets idle, a wait that ended in OnTimeout adds one to it, and
            // anything else ends the loop; the loop also ends once idle reaches idleSeconds or the
            // server stops.
            while (running_ && idle < options_.idleSeconds) {
                association->timedOut = false;
                if (association->ProcessNextCommand(1, nullptr, false))
                    idle = 0;
                else if (association->timedOut)
                    ++idle;
                else
                    break;
            }
        } catch (const std::exception& e) {
            // The application's own failure, handed back once the request was answered.
            Record([&](AcceptorEvents& events) { events.exceptions.push_back(e.what()); });
        }
    } else {
        Record([](AcceptorEvents& e) { ++e.listenFailures; });
    }
    // The association is destroyed before ended is counted, so a test that sees ended knows the
    // connection is closed.
    association.reset();
    Record([](AcceptorEvents& e) {
        ++e.ended;
    });
    std::lock_guard<std::mutex> lock(mutex_);
    // The worker count falls last, and the notify wakes Stop's wait for zero.
    --liveWorkers_;
    changed_.notify_all();
}
