#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "commitment_database.h"
#include "commitment_listener.h"
#include "dimse_peer.h"
#include "server_run.h"
#include "support/test_support.h"

using commitmenttest::Backend;
using commitmenttest::CommitmentDatabase;
using commitmenttest::CommitmentListener;
using servertest::Eventually;
using servertest::RunDimsePeer;
using servertest::ServerRun;

namespace {

using testsupport::Count;
using testsupport::Has;

const char kCT[] = "1.2.840.10008.5.1.4.1.1.2";

// An N-ACTION for a stored instance (1.8.1) and one the server never received (1.8.2).
std::string CommitmentScript(const std::string& options)
{
    return R"({)" + options + R"("requests": [{"type": "naction", "dataset": {"TransactionUID": "1.8",
        "ReferencedSOPSequence": [
          {"ReferencedSOPClassUID": "1.2.840.10008.5.1.4.1.1.2", "ReferencedSOPInstanceUID": "1.8.1"},
          {"ReferencedSOPClassUID": "1.2.840.10008.5.1.4.1.1.2", "ReferencedSOPInstanceUID": "1.8.2"}]}}]})";
}

const char kResult[] = "event-report type=2 transaction=1.8 committed=1.2.840.10008.5.1.4.1.1.2|1.8.1 "
                       "failed=1.2.840.10008.5.1.4.1.1.2|1.8.2|274";

// The real server on the real plug-in and a database of the test's back end, which knows the
// requester PEER at `requesterPort` and holds the stored instance 1.8.1 with its file.
class CommitmentServer : public ::testing::TestWithParam<Backend> {
protected:
    void Start(const std::string& sameAssociation, unsigned short requesterPort)
    {
        ServerRun::Options options;
        options.plugin = PELTIXP_MODULE;
        const unsigned short port = testsupport::FreePort();
        options.settings["port"] = std::to_string(port);
        options.prepare = [this, port, sameAssociation, requesterPort](const std::string& folder) {
            db.reset(new CommitmentDatabase(GetParam(), folder, port));
            db->SetConfig("scm_on_same_assoc", sameAssociation);
            db->AddApplication("PEER", "127.0.0.1", requesterPort);
            db->AddStoredInstance(kCT, "1.8.1");
        };
        server.reset(new ServerRun(options));
        ASSERT_TRUE(server->AwaitListening(20000)) << server->Output();
    }

    // Passes of the results sender so far.
    int SenderPasses() const { return Count(server->Output(), "Storage Commitment: Found "); }

    // Waits for `passes` more passes of the sender (the run loop starts one every 5 seconds at most).
    bool AwaitSenderPasses(int passes)
    {
        const int target = SenderPasses() + passes;
        return Eventually([&] { return SenderPasses() >= target; }, 30000);
    }

    std::unique_ptr<CommitmentDatabase> db;
    std::unique_ptr<ServerRun> server;
};

}  // namespace

TEST_P(CommitmentServer, ResultOnTheRequestingAssociation)
{
    CommitmentListener listener;
    Start("1", listener.Port());
    const auto peer = RunDimsePeer(server->Port(), CommitmentScript(R"("lingerMs": 1500, )"), "PEER", "CORVANE");
    EXPECT_TRUE(Has(peer.output, "response naction status=0000 action=1\n")) << peer.output << server->Output();
    EXPECT_TRUE(Has(peer.output, kResult)) << peer.output << server->Output();
    EXPECT_EQ(db->ResponseStatus("1.8"), 0);
    EXPECT_EQ(db->RetryCount("1.8"), 0);
    // Answered: the sender leaves it alone.
    ASSERT_TRUE(AwaitSenderPasses(2)) << server->Output();
    EXPECT_EQ(listener.Count("association "), 0) << listener.Output();
}

TEST_P(CommitmentServer, ARequesterTheDatabaseDoesNotKnowGetsItsResultOnItsAssociation)
{
    CommitmentListener listener;
    Start("1", listener.Port());
    const auto peer =
        RunDimsePeer(server->Port(), CommitmentScript(R"("lingerMs": 1500, )"), "STRANGER", "CORVANE");
    EXPECT_TRUE(Has(peer.output, "response naction status=0000 action=1\n")) << peer.output << server->Output();
    EXPECT_TRUE(Has(peer.output, kResult)) << peer.output << server->Output();
    EXPECT_EQ(db->ResponseStatus("1.8"), 0);
    EXPECT_EQ(db->RetryCount("1.8"), 0);
}

// The peer sends each N-ACTION as soon as the previous one is answered, while that one's result is on
// its way to it.
TEST_P(CommitmentServer, RequestsBackToBackAreEachRecordedAnsweredAndDeliveredOnce)
{
    const int kRequests = 25;
    CommitmentListener listener;
    Start("1", listener.Port());
    std::string requests;
    for (int i = 1; i <= kRequests; ++i)
        requests += std::string(i > 1 ? "," : "") + R"({"type": "naction", "dataset": {"TransactionUID": "1.9.)" +
                    std::to_string(i) + R"(", "ReferencedSOPSequence": [{"ReferencedSOPClassUID": ")" + kCT +
                    R"(", "ReferencedSOPInstanceUID": "1.8.1"}]}})";
    const auto peer = RunDimsePeer(server->Port(), R"({"lingerMs": 2000, "requests": [)" + requests + "]}", "PEER",
                                   "CORVANE");
    EXPECT_EQ(Count(peer.output, "response naction status=0000 action=1\n"), kRequests)
        << peer.output << server->Output();
    EXPECT_EQ(Count(peer.output, "event-report "), kRequests) << peer.output;
    for (int i = 1; i <= kRequests; ++i) {
        const std::string uid = "1.9." + std::to_string(i);
        SCOPED_TRACE(uid);
        EXPECT_EQ(Count(peer.output, "event-report type=1 transaction=" + uid + " committed=" + kCT +
                                         "|1.8.1 failed=\n"),
                  1)
            << peer.output;
        EXPECT_EQ(db->RequestCount(uid), 1);
        EXPECT_EQ(db->ResponseStatus(uid), 0);
        EXPECT_EQ(db->RetryCount(uid), 0);
    }
    EXPECT_FALSE(Has(server->Output(), "Command not supported")) << server->Output();
    // Each delivered once: nothing is left for the sender.
    ASSERT_TRUE(AwaitSenderPasses(2)) << server->Output();
    EXPECT_EQ(listener.Count("association "), 0) << listener.Output();
}

TEST_P(CommitmentServer, ResultOnANewAssociationToTheRequester)
{
    CommitmentListener listener;
    Start("0", listener.Port());
    const auto peer = RunDimsePeer(server->Port(), CommitmentScript(""), "PEER", "CORVANE");
    EXPECT_TRUE(Has(peer.output, "response naction status=0000 action=1\n")) << peer.output << server->Output();
    EXPECT_FALSE(Has(peer.output, "event-report")) << peer.output;
    ASSERT_TRUE(Eventually([&] { return listener.Count("event-report") > 0; }, 20000))
        << listener.Output() << server->Output();
    EXPECT_EQ(listener.Count("association calling=CORVANE called=PEER"), 1) << listener.Output();
    EXPECT_EQ(listener.Count(kResult), 1) << listener.Output();
    EXPECT_TRUE(Eventually([&] { return db->ResponseStatus("1.8") == 3; })) << server->Output();
    EXPECT_EQ(db->RetryCount("1.8"), 0);
}

TEST_P(CommitmentServer, ARequesterGoneBeforeItsResultGetsItFromTheSender)
{
    CommitmentListener listener;
    Start("1", listener.Port());
    const auto peer = RunDimsePeer(server->Port(), CommitmentScript(R"("abortAfterLast": true, )"), "PEER", "CORVANE");
    EXPECT_TRUE(Has(peer.output, "response naction status=0000 action=1\n")) << peer.output;
    EXPECT_TRUE(Has(peer.output, "\naborting\n")) << peer.output;
    EXPECT_FALSE(Has(peer.output, "event-report")) << peer.output;
    ASSERT_TRUE(Eventually([&] { return listener.Count("event-report") > 0; }, 20000))
        << listener.Output() << server->Output();
    EXPECT_EQ(listener.Count(kResult), 1) << listener.Output();
    EXPECT_TRUE(Eventually([&] { return db->ResponseStatus("1.8") == 3; })) << server->Output();
    EXPECT_EQ(db->RetryCount("1.8"), 1);
}

TEST_P(CommitmentServer, AnAbsentRequesterIsNotAskedAgainAtOnceAndThreadsStayFlat)
{
    Start("0", testsupport::FreePort());
    const auto peer = RunDimsePeer(server->Port(), CommitmentScript(""), "PEER", "CORVANE");
    EXPECT_TRUE(Has(peer.output, "response naction status=0000 action=1\n")) << peer.output << server->Output();
    ASSERT_TRUE(Eventually([&] { return db->RetryCount("1.8") == 1; }, 20000)) << server->Output();
    EXPECT_TRUE(Has(server->Output(), "Storage Commitment: Request association failed. SCM ID: ")) << server->Output();
    ASSERT_TRUE(AwaitSenderPasses(2)) << server->Output();
    EXPECT_EQ(db->RetryCount("1.8"), 1);

    // Fewest threads of an idle second: the run loop and what the server keeps.
    int threads = server->ThreadCount();
    for (int i = 0; i < 50; ++i) {
        threads = std::min(threads, server->ThreadCount());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Every association is a pass of the run loop, and each pass may start the sender.
    const int checks = Count(server->Output(), "Storage Commitment: Checking for Requests");
    for (int i = 0; i < 200; ++i) {
        const auto echo = testsupport::Run(std::string(ECHOSCU) + " -aet PEER -aec CORVANE " + server->Peer());
        ASSERT_EQ(echo.exitCode, 0) << echo.output;
    }
    EXPECT_GE(Count(server->Output(), "Storage Commitment: Checking for Requests") - checks, 200);
    EXPECT_TRUE(Eventually([&] { return server->ThreadCount() <= threads; }, 20000))
        << server->ThreadCount() << " threads, " << threads << " before";
    // Backed off: far fewer attempts than passes, and the request is still waiting.
    EXPECT_LT(db->RetryCount("1.8"), 5);
    EXPECT_EQ(db->ResponseStatus("1.8"), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, CommitmentServer, ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             return commitmenttest::BackendName(info.param);
                         });
