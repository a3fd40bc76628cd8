// User control codes sent to the real server run as a service.
#include <gtest/gtest.h>

#include <signal.h>

#include <future>
#include <string>

#include "dimse_peer.h"
#include "server_run.h"

using servertest::Eventually;
using servertest::LoggedEvent;
using servertest::RunDimsePeer;
using servertest::ServerRun;

TEST(ServerControlCodes, AbortEndsARunningAssociationReservedIsOnlyReportedReleaseKeepsServing)
{
    ServerRun::Options options;
    options.asService = true;
    options.settings["record_accept_loop"] = "1";
    ServerRun server(options);
    ASSERT_TRUE(server.AwaitNotification("READY=1")) << server.Output();
    ASSERT_TRUE(server.AwaitListening()) << server.Output();
    EXPECT_EQ(server.NextEvent().id, 105u);

    // An association that would stay open, awaiting a report the server never sends, for longer than
    // the test waits for it to end.
    auto peer = std::async(std::launch::async, [&server] {
        return RunDimsePeer(server.Port(), R"({"awaitReports": 1, "pduTimeoutMs": 60000, "requests": [
            {"type": "nevent", "eventType": 1, "dataset": {"TransactionUID": "1.2.3.5", "ReferencedSOPSequence": []}}]})");
    });
    ASSERT_TRUE(Eventually([&] { return server.CountCalls("OnStorageCommitResult") == 1; })) << server.Output();

    struct Control {
        int offset;  // SIGRTMIN + offset = code 128 + offset
        const char* event;  // event 120's text; null: no event
    } controls[] = {{1, "Got service code 1."}, {2, "Got service code 2."}, {6, nullptr}};
    for (const Control& c : controls) {
        SCOPED_TRACE(128 + c.offset);
        server.Process().Signal(SIGRTMIN + c.offset);
        ASSERT_TRUE(server.AwaitNotification("STATUS=Running")) << server.Notifications();
        if (c.event) {
            const LoggedEvent event = server.NextEvent();
            EXPECT_EQ(event.id, 120u) << event.text;
            EXPECT_EQ(event.text, c.event);
        }
    }
    EXPECT_EQ(server.NextEvent(500).id, 0u) << "code 134 is answered without an event";

    // 129: the running association ends at its worker's next check, long before the peer would end it.
    EXPECT_TRUE(Eventually([&] { return server.CountCalls("OnAssociationEnd") == 1; }, 10000)) << server.Output();
    const std::string peerOutput = peer.get().output;
    EXPECT_EQ(peerOutput.find("released"), std::string::npos) << peerOutput;

    // 134 let go of nothing the server still uses. A connection accepted while the abort flag is set is
    // stopped as well: the run loop clears it after a wait without one, which two more passes hold.
    const int passes = server.CountCalls("OnAcceptLoop");
    ASSERT_TRUE(Eventually([&] { return server.CountCalls("OnAcceptLoop") >= passes + 2; }, 30000))
        << server.Output();
    auto echo = testsupport::Run("echoscu -to 5 -ta 5 " + server.Peer() + " 2>&1");
    EXPECT_EQ(echo.exitCode, 0) << echo.output;
    server.Process().Signal(SIGTERM);
    EXPECT_EQ(server.Process().WaitExit(10000), std::optional<int>(0));
}
