/*
 * Tests of the storage-commitment results sender against one SQLite database shared by the whole
 * suite. Each test records requests with RecordCommitRequest and runs sender passes through
 * StartUnlessRunning and WaitUntilIdle. It then checks what fake requesters received, the response
 * status and retry count left in the database, and the captured log lines or events. SetUp empties
 * the request, application and file tables before every test or case, so state left by one case
 * cannot leak into the next.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "commitment_database.h"
#include "commitment_listener.h"
#include "datagram_listener.h"
#include "plugin/commitment/commit_bookkeeping.h"
#include "plugin/commitment/commit_statements.h"
#include "plugin/commitment/owed_commit_results.h"
#include "plugin/commitment/storage_commit_results_sender_thread.h"
#include "plugin/dal/open_database.h"
#include "plugin/events/plugin_event_id.h"
#include "service_events.h"
#include "support/test_support.h"

using commitmenttest::Backend;
using commitmenttest::CommitmentDatabase;
using commitmenttest::CommitmentListener;

namespace {

// Every recorded instance uses this class UID, and it appears verbatim in the expected
// event-report lines.
const char kCT[] = "1.2.840.10008.5.1.4.1.1.2";

// The sender works on the process's one database: a SQLite file beside a program path of the test's
// own, named before anything opens it. Events go to a socket of the test's own.
class ResultsSender : public ::testing::Test {
protected:
    // Runs once before any test; the folder, database and event listener then live for the rest of
    // the process.
    static void SetUpTestSuite()
    {
        // The overwrite flag 1 replaces any values inherited from the environment, so the database
        // and log socket always land in this fresh folder.
        folder = new testsupport::TempDir;
        ::setenv("CORVANE_PROGRAM_PATH", folder->File("corvane").c_str(), 1);
        ::setenv("CORVANE_SYSLOG_SOCKET", folder->File("log").c_str(), 1);
        db = new CommitmentDatabase(Backend::SQLite, folder->Path(), testsupport::FreePort());
        // Bound to the same path as the syslog socket variable, so events the code under test
        // emits arrive here for NextEvent to read.
        log = new servertest::DatagramListener(folder->File("log"));
    }

    // Also called directly inside looping tests, because gtest calls it only once per test.
    void SetUp() override
    {
        for (const char* table : {"STORAGE_COMMIT_REQUEST", "STORAGE_COMMIT_REQUEST_INSTANCES", "DICOM_APPLICATIONS",
                                  "DICOM_FILES"})
            Dal().Execute(SqlStatement("delete from ").Name(table));
        // "0" means the sender, not the requesting association, delivers results, so by default
        // every request is the sender's to deliver.
        db->SetConfig("scm_on_same_assoc", "0");
        // Only 1.4.1 is stored, while Request names both 1.4.1 and 1.4.2, so each result has one
        // committed and one failed instance.
        db->AddStoredInstance(kCT, "1.4.1");
    }

    static DAL& Dal() { return db->Dal(); }

    // One pass of the sender, to its end.
    static void Pass()
    {
        // Fails if a pass is already running, since StartUnlessRunning answers false then.
        ASSERT_TRUE(StorageCommitResultsSenderThread::StartUnlessRunning("CORVANE", db->Storage()));
        // Waits up to 60 s for the pass to end, so the checks after it see its final state.
        ASSERT_TRUE(StorageCommitResultsSenderThread::WaitUntilIdle(std::chrono::seconds(60)));
    }

    static void Request(const std::string& ae, const std::string& uid)
    {
        ASSERT_TRUE(RecordCommitRequest(Dal(), ae, uid, {{kCT, "1.4.1"}, {kCT, "1.4.2"}}));
    }

    // Listens and never accepts: a requester that never answers.
    class SilentPeer {
    public:
        // Binds to loopback on a free port with a backlog of 4 and never calls accept. Connections
        // therefore complete at the TCP level, but no DICOM answer ever comes.
        SilentPeer() : port_(testsupport::FreePort()), fd_(::socket(AF_INET, SOCK_STREAM, 0))
        {
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(port_);
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // Throws if the port became unusable between FreePort choosing it and bind.
            if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 4) != 0)
                throw std::runtime_error("cannot listen");
        }
        ~SilentPeer() { ::close(fd_); }
        unsigned short Port() const { return port_; }

    private:
        unsigned short port_;
        int fd_;
    };

    // Reads the Linux thread count of this process from the Threads: line; stoi skips the tab
    // after the colon. Answers -1 if the line is missing.
    static int ThreadCount()
    {
        std::ifstream in("/proc/self/status");
        for (std::string line; std::getline(in, line);)
            if (line.compare(0, 8, "Threads:") == 0)
                return std::stoi(line.substr(8));
        return -1;
    }

    // A detached thread is gone a moment after its pass ended.
    static bool AwaitThreadCount(int expected)
    {
        // Polls up to 250 times at 20 ms, about 5 s, before giving its last reading.
        for (int i = 0; i < 250 && ThreadCount() != expected; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return ThreadCount() == expected;
    }

    static testsupport::TempDir* folder;
    static CommitmentDatabase* db;
    static servertest::DatagramListener* log;
};

// Null until SetUpTestSuite creates them.
testsupport::TempDir* ResultsSender::folder = nullptr;
CommitmentDatabase* ResultsSender::db = nullptr;
servertest::DatagramListener* ResultsSender::log = nullptr;

}  // namespace

TEST_F(ResultsSender, DeliversEachResultOnAnAssociationOfItsOwnAndMarksItSent)
{
    CommitmentListener listener;
    db->AddApplication("PEER", "127.0.0.1", listener.Port());
    Request("PEER", "1.4");
    // Created before the pass, so it captures only lines logged from here on.
    testsupport::CapturedLog captured;
    Pass();
    EXPECT_EQ(listener.Count("association calling=CORVANE called=PEER"), 1) << listener.Output();
    EXPECT_EQ(listener.Count("event-report type=2 transaction=1.4 committed=1.2.840.10008.5.1.4.1.1.2|1.4.1 "
                             "failed=1.2.840.10008.5.1.4.1.1.2|1.4.2|274"),
              1)
        << listener.Output();
    // 3 marks a delivered result, and a retry count of 0 shows it went through on the first
    // attempt.
    EXPECT_EQ(db->ResponseStatus("1.4"), 3);
    EXPECT_EQ(db->RetryCount("1.4"), 0);
    EXPECT_TRUE(captured.Contains("Storage Commitment: Found 1 requests to process")) << captured.Text();
    // The SCM ID in the log is the request's row id, read back with GetCommitRequestId.
    EXPECT_TRUE(captured.Contains("Storage Commitment: processing SCM ID: " + std::to_string(GetCommitRequestId(Dal(), "1.4")) +
                                  ", Transaction UID: 1.4, Source AE Title: PEER"))
        << captured.Text();

    // Sent: the next pass finds nothing.
    testsupport::CapturedLog next;
    Pass();
    EXPECT_TRUE(next.Contains("Storage Commitment: Found 0 requests to process")) << next.Text();
    // Still one report: the second pass sent nothing again.
    EXPECT_EQ(listener.Count("event-report"), 1);
}

TEST_F(ResultsSender, AFailedAttemptCountsAndWaitsWhileTheNextRequestIsStillServed)
{
    struct Case {
        std::string mode;  // empty: nobody listens
        std::string line;
    };
    // No listener at all, a listener that rejects the association, and one that offers only
    // verification all count as a failed attempt.
    const Case cases[] = {
        {"", "Storage Commitment: Request association failed. SCM ID: "},
        {"reject", "Storage Commitment: Request association failed. SCM ID: "},
        {"verification-only", "Storage Commitment: Service is not supported by FAILING. Giving up."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SetUp();
        std::unique_ptr<CommitmentListener> failing;
        // With no mode, nobody listens on this free port, so the connection is refused.
        unsigned short port = testsupport::FreePort();
        if (!c.mode.empty()) {
            failing.reset(new CommitmentListener(c.mode));
            port = failing->Port();
        }
        CommitmentListener accepting;
        db->AddApplication("FAILING", "127.0.0.1", port);
        db->AddApplication("PEER", "127.0.0.1", accepting.Port());
        Request("FAILING", "1.5.1");
        Request("PEER", "1.5.2");
        testsupport::CapturedLog captured;
        Pass();
        const std::string id = std::to_string(GetCommitRequestId(Dal(), "1.5.1"));
        // A line ending in a space takes the request id (for example id 7 gives "...SCM ID: 7");
        // the "Giving up." line ends in a period and takes nothing.
        EXPECT_TRUE(captured.Contains(c.line + (c.line.back() == ' ' ? id : ""))) << captured.Text();
        EXPECT_EQ(db->RetryCount("1.5.1"), 1);
        EXPECT_EQ(db->ResponseStatus("1.5.1"), 0);
        EXPECT_EQ(db->ResponseStatus("1.5.2"), 3);
        EXPECT_EQ(accepting.Count("event-report type=2 transaction=1.5.2"), 1) << accepting.Output();

        // Not asked again on the very next pass.
        Pass();
        EXPECT_EQ(db->RetryCount("1.5.1"), 1);
        if (failing) {
            EXPECT_EQ(failing->Count("association "), 1) << failing->Output();
        }
    }
}

TEST_F(ResultsSender, WithResultsOnTheRequestingAssociationOnlyAFailedSendIsLeftToTheSender)
{
    CommitmentListener listener;
    db->AddApplication("PEER", "127.0.0.1", listener.Port());
    // Overrides the "0" from SetUp, so results normally go back on the requesting association.
    db->SetConfig("scm_on_same_assoc", "1");
    Request("PEER", "1.6.1");  // answered (or being answered) on its association
    Request("PEER", "1.6.2");
    SopReferenceList committed;
    SopReferenceList failed;
    CommitRequest read;
    // Reads 1.6.2's result and records it as not delivered; that failed send makes it the
    // sender's, while 1.6.1 stays with its association.
    ASSERT_TRUE(ReadCommitResult(Dal(), db->Storage(), "1.6.2", committed, failed, read));
    RecordCommitResultSent(Dal(), read, false);  // the requester had gone
    Pass();
    EXPECT_EQ(listener.Count("event-report type=2 transaction=1.6.2"), 1) << listener.Output();
    EXPECT_EQ(listener.Count("event-report"), 1) << listener.Output();
    EXPECT_EQ(db->ResponseStatus("1.6.1"), 0);
    EXPECT_EQ(db->ResponseStatus("1.6.2"), 3);
}

// Results on the requesting association, by setting or because the setting is missing: a request
// whose association ended before its result went out, or that a killed process recorded, is the
// sender's all the same.
TEST_F(ResultsSender, ARequestNoAssociationOwesAnyMoreIsDeliveredWhateverTheSwitchSays)
{
    // "1" and a missing key both mean results on the requesting association.
    for (const char* value : {"1", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(value ? value : "(none)");
        SetUp();
        // Deleting first makes the null case truly have no key.
        Dal().Execute(SqlStatement("delete from CONFIGURATION where confkey = ").Text("scm_on_same_assoc"));
        if (value)
            db->SetConfig("scm_on_same_assoc", value);
        CommitmentListener listener;
        db->AddApplication("PEER", "127.0.0.1", listener.Port());
        // Recorded by an association's worker that ended without sending.
        std::thread([] {
            Request("PEER", "1.14.1");
            // Run on the recording thread, this gives up what that thread owes, so the sender may
            // deliver 1.14.1.
            OwedCommitResults::Instance().ReleaseAllHere();
        }).join();
        Request("PEER", "1.14.2");  // still owed by this thread's association
        testsupport::CapturedLog captured;
        Pass();
        EXPECT_EQ(listener.Count("event-report type=2 transaction=1.14.1 committed=1.2.840.10008.5.1.4.1.1.2|1.4.1 "
                                 "failed=1.2.840.10008.5.1.4.1.1.2|1.4.2|274"),
                  1)
            << listener.Output();
        EXPECT_EQ(listener.Count("event-report"), 1) << listener.Output();
        EXPECT_EQ(db->ResponseStatus("1.14.1"), 3);
        EXPECT_EQ(db->ResponseStatus("1.14.2"), 0);
        EXPECT_FALSE(captured.Contains("ERROR")) << captured.Text();
        // The owed-results record is process-wide, so this thread's claim on 1.14.2 is given up
        // before the next case and later tests.
        OwedCommitResults::Instance().ReleaseAllHere();
    }
}

TEST_F(ResultsSender, ARequesterWithoutAddressIsSaidUndeliverableOnceAndNotTriedAgain)
{
    CommitmentListener listener;
    db->AddApplication("PEER", "127.0.0.1", listener.Port());
    // STRANGER has no DICOM_APPLICATIONS row, so no address can be found for it.
    Request("STRANGER", "1.11.1");
    Request("PEER", "1.11.2");
    const std::string line = "Storage Commitment: the result cannot be sent to STRANGER: no address is known for "
                             "that AE title. SCM ID: " +
                             std::to_string(GetCommitRequestId(Dal(), "1.11.1"));
    testsupport::CapturedLog first;
    Pass();
    EXPECT_TRUE(first.Contains(line)) << first.Text();
    EXPECT_EQ(db->RetryCount("1.11.1"), 1);
    EXPECT_EQ(db->ResponseStatus("1.11.2"), 3);
    EXPECT_EQ(listener.Count("event-report"), 1) << listener.Output();

    testsupport::CapturedLog next;
    Pass();
    EXPECT_FALSE(next.Contains("STRANGER")) << next.Text();
    // The request no longer counts as unfinished, so it is neither retried nor logged again.
    EXPECT_TRUE(next.Contains("Storage Commitment: Found 0 requests to process")) << next.Text();
    EXPECT_EQ(db->RetryCount("1.11.1"), 1);
}

TEST_F(ResultsSender, TheSameAssociationSwitch)
{
    const struct {
        const char* value;  // null: no key
        bool answer;
    } cases[] = {{"1", true}, {nullptr, true}, {"0", false}, {"yes", false}, {"11", false}, {" 1", false}, {"", false}};
    // Drains events left by earlier tests, so only events raised by the checks below are seen.
    while (servertest::NextEvent(*log, 0).id != 0) {
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(none)");
        Dal().Execute(SqlStatement("delete from CONFIGURATION where confkey = ").Text("scm_on_same_assoc"));
        if (c.value)
            db->SetConfig("scm_on_same_assoc", c.value);
        testsupport::CapturedLog captured;
        EXPECT_EQ(CommitResultsOnSameAssociation(), c.answer);
        EXPECT_FALSE(captured.Contains("ERROR")) << captured.Text();
        // Waits 100 ms for an event; id 0 means none arrived.
        EXPECT_EQ(servertest::NextEvent(*log, 100).id, 0u) << "an event for a missing or odd value";
    }
}

TEST_F(ResultsSender, OnePassAtATimeAndNoThreadLeftBehind)
{
    Database();
    // Baseline taken after an idle pass has finished, for comparing later counts.
    const int threads = ThreadCount();
    Pass();
    EXPECT_TRUE(AwaitThreadCount(threads));
    // A requester that takes the connection and never answers keeps the pass waiting.
    SilentPeer silent;
    db->AddApplication("PEER", "127.0.0.1", silent.Port());
    Request("PEER", "1.7");
    // This pass connects to the silent peer and stays waiting on it.
    ASSERT_TRUE(StorageCommitResultsSenderThread::StartUnlessRunning("CORVANE", db->Storage()));
    for (int i = 0; i < 200; ++i)
        ASSERT_FALSE(StorageCommitResultsSenderThread::StartUnlessRunning("CORVANE", db->Storage()));
    // Exactly one thread for the running pass, and no extra one from the refused starts.
    EXPECT_EQ(ThreadCount(), threads + 1);
    ASSERT_TRUE(StorageCommitResultsSenderThread::WaitUntilIdle(std::chrono::seconds(60)));
    // The silent peer's request ends as one failed attempt.
    EXPECT_EQ(db->RetryCount("1.7"), 1);

    for (int i = 0; i < 200; ++i)
        Pass();
    // 200 passes leave the count at 1, so backoff held on each of them.
    EXPECT_EQ(db->RetryCount("1.7"), 1);  // backed off through every pass
    EXPECT_TRUE(AwaitThreadCount(threads));
}

TEST_F(ResultsSender, ADatabaseErrorEndsThePassWithEvent103AndTheNextPassStarts)
{
    // The view's SQL text is kept so it can be restored after the error.
    const std::string view = Dal().GetString(
        SqlStatement("select sql from sqlite_master where name = ").Text("UNFINISHED_STORAGE_COMMIT_REQUESTS"));
    ASSERT_FALSE(view.empty());
    // Without the view, the pass's query for unfinished requests fails.
    Dal().Execute(SqlStatement("drop view UNFINISHED_STORAGE_COMMIT_REQUESTS"));
    Pass();
    const servertest::LoggedEvent event = servertest::NextEvent(*log, 5000);
    // Restored right after the event, so the next pass and later tests find the view again.
    Dal().Execute(SqlStatement(view));
    EXPECT_EQ(event.id, PluginMsgCommitThreadException);
    EXPECT_NE(event.text.find("Exception thrown from STorage Commit Handler Thread. Error description: ["),
              std::string::npos)
        << event.text;
    testsupport::CapturedLog captured;
    Pass();
    // The pass after the error starts and runs normally, so the failed pass left no thread
    // running.
    EXPECT_TRUE(captured.Contains("Storage Commitment: Found 0 requests to process")) << captured.Text();
}
