#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include "commitment_database.h"
#include "commitment_listener.h"
#include "dimse_peer.h"
#include "private_mariadb.h"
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
const int kSyslogError = 3;  // LOG_ERR; <syslog.h> would clash with the logger's level names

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

std::string BackendParamName(const ::testing::TestParamInfo<Backend>& info)
{
    return commitmenttest::BackendName(info.param);
}

// "committed failed" of the one event report in a peer's output, each list's items sorted and each
// followed by a comma.
std::string ReportedItems(const std::string& output)
{
    const size_t at = output.find("event-report ");
    if (at == std::string::npos)
        return "(no event report)";
    const std::string line = output.substr(at, output.find('\n', at) - at);
    std::string lists[2];
    const char* keys[2] = {" committed=", " failed="};
    for (int k = 0; k < 2; ++k) {
        const size_t from = line.find(keys[k]);
        if (from == std::string::npos)
            continue;
        const size_t begin = from + std::strlen(keys[k]);
        std::istringstream items(line.substr(begin, line.find(' ', begin) - begin));
        std::vector<std::string> sorted;
        for (std::string item; std::getline(items, item, ',');)
            sorted.push_back(item);
        std::sort(sorted.begin(), sorted.end());
        for (const std::string& item : sorted)
            lists[k] += item + ",";
    }
    return lists[0] + " " + lists[1];
}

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
            if (!sameAssociation.empty())  // else as scripts/create-database.sh leaves it: no row
                db->SetConfig("scm_on_same_assoc", sameAssociation);
            db->AddApplication("PEER", "127.0.0.1", requesterPort);
            db->AddStoredInstance(kCT, "1.8.1");
        };
        server.reset(new ServerRun(options));
        ASSERT_TRUE(server->AwaitListening(20000)) << server->Output();
    }

    // The result of 1.8 reaches the listener once, on an association the sender opened.
    void ExpectDeliveredByTheSender(const CommitmentListener& listener)
    {
        ASSERT_TRUE(Eventually([&] { return listener.Count("event-report") > 0; }, 30000))
            << listener.Output() << server->Output();
        EXPECT_EQ(listener.Count("association calling=CORVANE called=PEER"), 1) << listener.Output();
        EXPECT_EQ(listener.Count(kResult), 1) << listener.Output();
        EXPECT_TRUE(Eventually([&] { return db->ResponseStatus("1.8") == 3; })) << server->Output();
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

// The server killed and started again on the same database (the fault needs a server database).
class CommitmentServerKilled : public CommitmentServer {
protected:
    void ExpectNoErrorEvent()
    {
        for (servertest::LoggedEvent event = server->NextEvent(500); event.id != 0; event = server->NextEvent(0))
            if (event.priority <= kSyslogError)
                ADD_FAILURE() << "event " << event.id << ": " << event.text;
    }
};

}  // namespace

TEST_P(CommitmentServer, ResultOnTheRequestingAssociation)
{
    CommitmentListener listener;
    Start("1", listener.Port());
    const auto peer = RunDimsePeer(server->Port(), CommitmentScript(R"("awaitReports": 1, )"), "PEER", "CORVANE");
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
        RunDimsePeer(server->Port(), CommitmentScript(R"("awaitReports": 1, )"), "STRANGER", "CORVANE");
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
    const auto peer = RunDimsePeer(server->Port(),
                                   R"({"awaitReports": )" + std::to_string(kRequests) + R"(, "requests": [)" +
                                       requests + "]}",
                                   "PEER", "CORVANE");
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

// The requester asks again with the same Transaction UID on its association while the result of its
// first request is on its way to it: each request gets the result of what it asked for, once.
TEST_P(CommitmentServer, TwoRequestsOfOneTransactionOnOneAssociationEachGetTheirOwnResult)
{
    const int kItems[2] = {3, 5};
    CommitmentListener listener;
    Start("1", listener.Port());
    std::string requests;
    std::string expected[2];
    for (int r = 0; r < 2; ++r) {
        // The first instance of each request is stored, the others are not.
        db->AddStoredInstance(kCT, "1.31." + std::to_string(r + 1) + ".1");
        std::string items;
        std::string committed;
        std::string failed;
        for (int i = 1; i <= kItems[r]; ++i) {
            const std::string instance = "1.31." + std::to_string(r + 1) + "." + std::to_string(i);
            items += std::string(i > 1 ? "," : "") + R"({"ReferencedSOPClassUID": ")" + kCT +
                     R"(", "ReferencedSOPInstanceUID": ")" + instance + R"("})";
            (i == 1 ? committed : failed) += std::string(kCT) + "|" + instance + (i == 1 ? "," : "|274,");
        }
        requests += std::string(r > 0 ? "," : "") +
                    R"({"type": "naction", "dataset": {"TransactionUID": "1.31", "ReferencedSOPSequence": [)" + items +
                    "]}}";
        expected[r] = committed + " " + failed;
    }
    const std::string script =
        R"({"pduTimeoutMs": 25000, "awaitReports": 2, "requests": [)" + requests + "]}";
    const auto peer = RunDimsePeer(server->Port(), script, "PEER", "CORVANE");
    EXPECT_EQ(Count(peer.output, "response naction status=0000 action=1\n"), 2) << peer.output << server->Output();
    ASSERT_EQ(Count(peer.output, "event-report type=2 transaction=1.31 "), 2) << peer.output << server->Output();
    EXPECT_EQ(ReportedItems(peer.output), expected[0]) << peer.output;
    const size_t second = peer.output.find("event-report ", peer.output.find("event-report ") + 1);
    EXPECT_EQ(ReportedItems(peer.output.substr(second)), expected[1]) << peer.output;
    EXPECT_TRUE(Has(peer.output, "\nreleased\n")) << peer.output;
    // Each delivered once: nothing is left for the sender.
    ASSERT_TRUE(AwaitSenderPasses(2)) << server->Output();
    EXPECT_EQ(listener.Count("association "), 0) << listener.Output();
}

// Results not sent on the requesting association: the sender delivers at its next check, without
// waiting for that association to end.
TEST_P(CommitmentServer, ResultOnANewAssociationToTheRequester)
{
    CommitmentListener listener;
    Start("0", listener.Port());
    // Held open until a report arrives on it, which none does.
    const auto peer = servertest::StartDimsePeer(server->Port(), CommitmentScript(R"("awaitReports": 1, )"),
                                                 server->Folder() + "/peer.json", "PEER", "CORVANE");
    ExpectDeliveredByTheSender(listener);
    const std::string output = peer->Output();
    EXPECT_TRUE(Has(output, "response naction status=0000 action=1\n")) << output << server->Output();
    EXPECT_FALSE(Has(output, "event-report")) << output;
    EXPECT_FALSE(Has(output, "released") || Has(output, "aborted") || Has(output, "unanswered")) << output;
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

// A modality that asks again, on a second association, while its first request is still being
// recorded: each association is answered with exactly the instances it asked for.
TEST_P(CommitmentServer, TwoRequestsOfOneTransactionAtOnceAreEachAnsweredWithTheirOwnInstances)
{
    const int kItems = 200;
    CommitmentListener listener;
    Start("1", listener.Port());
    for (int i = 1; i <= kItems; i += 3)
        db->AddStoredInstance(kCT, "1.30.1." + std::to_string(i));
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        const std::string uid = "1.30.9." + std::to_string(round);
        std::string scripts[2];
        for (int p = 0; p < 2; ++p) {
            std::string items;
            for (int i = 1; i <= kItems; ++i)
                items += std::string(i > 1 ? "," : "") + R"({"ReferencedSOPClassUID": ")" + kCT +
                         R"(", "ReferencedSOPInstanceUID": "1.30.)" + std::to_string(p + 1) + "." +
                         std::to_string(i) + R"("})";
            scripts[p] = R"({"awaitReports": 1, "requests": [{"type": "naction", "dataset": {"TransactionUID": ")" +
                         uid + R"(", "ReferencedSOPSequence": [)" + items + "]}}]}";
        }
        testsupport::ProcessResult peers[2];
        std::thread first([&] { peers[0] = RunDimsePeer(server->Port(), scripts[0], "PEER", "CORVANE"); });
        std::thread second([&] { peers[1] = RunDimsePeer(server->Port(), scripts[1], "PEER2", "CORVANE"); });
        first.join();
        second.join();
        for (int p = 0; p < 2; ++p) {
            SCOPED_TRACE("requester " + std::to_string(p + 1));
            ASSERT_EQ(Count(peers[p].output, "event-report type=2 transaction=" + uid + " "), 1)
                << peers[p].output << server->Output();
            // Its own instances, each once: the stored ones committed, the others failed.
            std::vector<std::string> expected[2];
            for (int i = 1; i <= kItems; ++i) {
                const bool stored = p == 0 && i % 3 == 1;
                const std::string item = std::string(kCT) + "|1.30." + std::to_string(p + 1) + "." + std::to_string(i);
                expected[stored ? 0 : 1].push_back(stored ? item : item + "|274");
            }
            std::string committed;
            std::string failed;
            std::sort(expected[0].begin(), expected[0].end());
            std::sort(expected[1].begin(), expected[1].end());
            for (const std::string& item : expected[0])
                committed += item + ",";
            for (const std::string& item : expected[1])
                failed += item + ",";
            const std::string line = ReportedItems(peers[p].output);
            EXPECT_EQ(line, committed + " " + failed) << peers[p].output;
        }
        EXPECT_EQ(db->Dal().GetInt(SqlStatement("select count(*) from STORAGE_COMMIT_REQUEST_INSTANCES I where not "
                                                "exists (select 1 from STORAGE_COMMIT_REQUEST R where R.scm_id = "
                                                "I.scm_id)")),
                  0);
    }
    // Each answered on its association: nothing is left for the sender.
    ASSERT_TRUE(AwaitSenderPasses(2)) << server->Output();
    EXPECT_EQ(listener.Count("association "), 0) << listener.Output();
}

INSTANTIATE_TEST_SUITE_P(Backends, CommitmentServer, ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         BackendParamName);

namespace {

// The database stops the server between the N-ACTION response and the result: DICOM_FILES, which
// the result is read from, is held by a session of the test's own on the private MariaDB server.
class FilesTableHold {
public:
    explicit FilesTableHold(const std::string& database)
        : process_(std::string(MARIADB_CLIENT) + " --no-defaults --socket=" + PRIVATE_MARIADB_DIR +
                   "/mysqld.sock --user=root '--password=" + PRIVATE_MARIADB_PASSWORD + "' -N -n " + database +
                   " -e 'select connection_id(); lock tables DICOM_FILES write; select \"held\"; select sleep(300);'")
    {
        if (!Eventually([this] { return Has(process_.Output(), "held\n"); }, 20000))
            throw std::runtime_error("the files table could not be held: " + process_.Output());
        session_ = process_.Output().substr(0, process_.Output().find('\n'));
    }
    ~FilesTableHold() { Release(); }
    void Release()
    {
        if (session_.empty())
            return;
        std::string output;
        privatedb::RunClient("", "kill " + session_ + ";", output);
        session_.clear();
    }

private:
    testsupport::BackgroundProcess process_;
    std::string session_;
};

}  // namespace

// As scripts/create-database.sh leaves it, the database has no scm_on_same_assoc row: results go
// back on the requesting association. The server is killed after answering the N-ACTION and before
// the result went out; once it runs again, the requester gets its result on a new association.
TEST_P(CommitmentServerKilled, AResultOwedWhenTheServerWasKilledReachesTheRequesterAfterTheRestart)
{
    CommitmentListener listener;
    Start("", listener.Port());
    std::unique_ptr<FilesTableHold> hold(new FilesTableHold(db->MariaDbName()));
    const auto peer = servertest::StartDimsePeer(server->Port(), CommitmentScript(R"("awaitReports": 1, )"),
                                                 server->Folder() + "/peer.json", "PEER", "CORVANE");
    ASSERT_TRUE(Eventually([&] { return Has(peer->Output(), "response naction status=0000 action=1\n"); }, 20000))
        << peer->Output() << server->Output();
    // A missing setting is its default, quietly: no database error.
    ExpectNoErrorEvent();
    server->KillAndRestart();
    hold.reset();
    EXPECT_FALSE(Has(peer->Output(), "event-report")) << peer->Output();
    ASSERT_TRUE(server->AwaitListening(20000)) << server->Output();
    ExpectDeliveredByTheSender(listener);
    EXPECT_EQ(db->RetryCount("1.8"), 0);
    ExpectNoErrorEvent();
}

INSTANTIATE_TEST_SUITE_P(MariaDB, CommitmentServerKilled, ::testing::Values(Backend::MariaDB),
                         BackendParamName);
