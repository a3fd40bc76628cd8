/*
 * Runs AcceptorServer associations through the command loop and checks each way the loop ends. A
 * command outside the accepted contexts drops the association without a reply. An association with
 * no commands is closed after the idle time. A release or an abort ends the loop, and each path is
 * counted in its own counter. Every test waits for the association to end before reading counters
 * or the captured log.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "dcmtk/dcmnet/dcasccfg.h"
#include "support/test_support.h"
#include "test_acceptor.h"
#include "test_requester.h"

namespace {

const char* const kVerification = "1.2.840.10008.1.1";
const char* const kImplicitLE = "1.2.840.10008.1.2";

// True once the first association has ended.
bool Ended(const AcceptorEvents& e)
{
    return e.ended == 1;
}

}  // namespace

TEST(CommandLoop, UnsupportedCommandDropsTheAssociationUnanswered)
{
    DcmAssociationConfiguration profiles;
    profiles.addTransferSyntax("Uncompressed", "1.2.840.10008.1.2.1");
    profiles.addTransferSyntax("Uncompressed", kImplicitLE);
    profiles.addPresentationContext("Get", "1.2.840.10008.5.1.4.1.2.2.3", "Uncompressed");  // study root C-GET
    profiles.addProfile("GetOnly", "Get");
    AcceptorOptions options;
    options.profiles = &profiles;
    options.profileName = "GetOnly";
    // A short DIMSE timeout keeps the unsupported-command path fast.
    options.dimseTimeout = 1;
    AcceptorServer server(options);
    testsupport::CapturedLog log(LOG_INFO);

    const testsupport::ProcessResult get = testsupport::Run(
        "getscu -v -S -aec CORVANE -k QueryRetrieveLevel=STUDY -k StudyInstanceUID=1.2.3 127.0.0.1 " +
        std::to_string(server.Port()));
    // The request must leave getscu and no response may come back, so getscu exits with a failure.
    ASSERT_NE(get.output.find("Sending C-GET Request"), std::string::npos) << get.output;
    EXPECT_EQ(get.output.find("C-GET Response"), std::string::npos) << get.output;
    EXPECT_NE(get.exitCode, 0);

    ASSERT_TRUE(server.WaitFor(Ended, 5000));
    EXPECT_EQ(server.Events().errors, 1);
    // The log names the refused command by its number.
    EXPECT_TRUE(log.Contains("\tERROR\tCommand not supported: 10\n")) << log.Text();
    EXPECT_TRUE(log.Contains("\tINFO\tDropping association (closing socket, cleaning up\n")) << log.Text();
}

TEST(CommandLoop, IdleAssociationTimesOutAndIsClosed)
{
    AcceptorOptions options;
    options.idleSeconds = 2;
    AcceptorServer server(options);
    TestRequester requester;
    ASSERT_TRUE(requester.Connect(server.Port(), {{kVerification, {kImplicitLE}}}).good());

    const auto start = std::chrono::steady_clock::now();
    T_DIMSE_Message message;
    // Waits up to 10 for a command, far longer than the idle limit, so an early return shows the
    // acceptor closed the connection.
    const OFCondition cond = requester.ReceiveCommand(10, &message);
    const auto waited = std::chrono::steady_clock::now() - start;
    // The acceptor closed the connection; nothing was sent and nothing timed out on our side.
    EXPECT_TRUE(cond.bad());
    EXPECT_NE(cond, DIMSE_NODATAAVAILABLE);
    EXPECT_LT(waited, std::chrono::seconds(6));

    ASSERT_TRUE(server.WaitFor(Ended, 5000));
    const AcceptorEvents events = server.Events();
    // Each poll without a command times out with the association still held.
    EXPECT_EQ(events.timeouts, 2);
    // An idle close counts as none of released, aborted or errors.
    EXPECT_EQ(events.released + events.aborted + events.errors, 0);
}

TEST(CommandLoop, ReleaseAndAbortEndTheLoop)
{
    AcceptorServer server;
    {
        TestRequester released;
        ASSERT_TRUE(released.Connect(server.Port(), {{kVerification, {kImplicitLE}}}).good());
        // The status starts at 0xFFFF, so a reading of 0x0000 shows that Echo wrote a success
        // status.
        DIC_US status = 0xFFFF;
        ASSERT_TRUE(released.Echo(&status).good());
        EXPECT_EQ(status, 0x0000);
        EXPECT_TRUE(released.Release().good());
    }
    // The first association must end before the second starts, so ended == 2 counts exactly these
    // two.
    ASSERT_TRUE(server.WaitFor(Ended, 5000));
    {
        TestRequester aborted;  // aborts as it goes
        ASSERT_TRUE(aborted.Connect(server.Port(), {{kVerification, {kImplicitLE}}}).good());
    }
    ASSERT_TRUE(server.WaitFor([](const AcceptorEvents& e) { return e.ended == 2; }, 5000));
    const AcceptorEvents events = server.Events();
    EXPECT_EQ(events.released, 1);
    EXPECT_EQ(events.aborted, 1);
    EXPECT_EQ(events.errors, 0);
}
