// The server against a configuration whose calls throw, as a database plug-in's do while its
// database is down.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "server_run.h"

using servertest::LoggedEvent;
using servertest::ServerRun;

namespace {

using testsupport::Count;

// Event texts must equal this text, a space and the failing operation's message, exactly as the
// server writes them.
const char* const kUnknownError = "An unknwon error has occured.";

ServerRun::Options WithSettings(std::map<std::string, std::string> settings, bool asService = false)
{
    ServerRun::Options options;
    options.settings = std::move(settings);
    options.asService = asService;
    return options;
}

// The next event with this id; others on the way are passed over. Id 0 after the timeout.
LoggedEvent AwaitEvent(ServerRun& server, unsigned id, int timeoutMs = 15000)
{
    // Each read waits up to timeoutMs on its own, so other events arriving steadily can stretch
    // the total wait.
    for (LoggedEvent event = server.NextEvent(timeoutMs); event.id != 0; event = server.NextEvent(timeoutMs))
        if (event.id == id)
            return event;
    return LoggedEvent{};
}

// User and system CPU time the process has used, in seconds.
double CpuSeconds(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name in field 2 is in parentheses and may hold spaces, so parsing starts two
    // characters past the last ')', at field 3.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    // state is field 3; utime and stime are fields 14 and 15
    for (int n = 3; n <= 15 && fields >> field; ++n)
        if (n >= 14)
            ticks += std::stol(field);
    // Ticks to seconds: 250 ticks at 100 per second give 2.5.
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

size_t LineCount(const std::string& text)
{
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

TEST(ServerOutage, FailingRunLoopKeepsItsPaceReportsOnceAndSaysWhenItRecovers)
{
    ServerRun server;
    ASSERT_TRUE(server.AwaitListening()) << server.Output();

    // The first report names GetPort, so GetPort must fail before the other two in a pass.
    server.WriteSettings({{"throw_in", "GetPort,GetAETitle,OnAcceptLoop"}});
    LoggedEvent failed = AwaitEvent(server, 117);
    EXPECT_EQ(failed.text, std::string(kUnknownError) + " test failure in GetPort") << server.Output();

    // Every pass fails from here on: the loop waits between them and keeps quiet about repeats.
    const double cpuBefore = CpuSeconds(server.Process().Pid());
    const size_t linesBefore = LineCount(server.Output());
    // Over six seconds of failing passes, a waiting loop uses under a CPU second and writes few
    // lines; a busy loop or a line per pass would not.
    std::this_thread::sleep_for(std::chrono::seconds(6));
    EXPECT_LT(CpuSeconds(server.Process().Pid()) - cpuBefore, 1.0) << "a failing loop must not spin";
    EXPECT_LT(LineCount(server.Output()) - linesBefore, 20u) << server.Output();
    int repeats = 0;
    // Any event counts as a repeat; 200 ms of silence ends the drain, and 100 caps it against a
    // flood.
    while (repeats < 100 && server.NextEvent(200).id != 0)
        ++repeats;
    EXPECT_EQ(repeats, 0) << "a repeated failure is not reported again at once";

    // A different failure from the one reported, so event 117 must come again with the new text.
    server.WriteSettings({{"throw_in", "OnAcceptLoop"}});
    failed = AwaitEvent(server, 117);
    EXPECT_EQ(failed.text, std::string(kUnknownError) + " test failure in OnAcceptLoop") << "a new failure is news";

    // WriteSettings merges keys, so throw_in is cleared by an empty value, not by leaving it out.
    server.WriteSettings({{"throw_in", ""}});
    const LoggedEvent recovered = AwaitEvent(server, 132);
    // rfind at position 0 is a starts-with test; the duration after it varies.
    EXPECT_EQ(recovered.text.rfind("The run loop works again after ", 0), 0u) << recovered.text;
    auto echo = testsupport::Run("echoscu -to 5 -ta 5 " + server.Peer());
    EXPECT_EQ(echo.exitCode, 0) << echo.output;

    // The log says the same, as seldom.
    const std::string log = server.Output();
    EXPECT_EQ(Count(log, "Run loop pass failed: test failure in GetPort\n"), 1) << log;
    EXPECT_EQ(Count(log, "Run loop pass failed: test failure in OnAcceptLoop\n"), 1) << log;
    EXPECT_EQ(Count(log, "Run loop works again after "), 1) << log;
}

TEST(ServerOutage, WorkerFailingBeforeAcceptRefusesItsOneConnection)
{
    // Set before start, so each worker fails before accepting while the listener keeps running.
    ServerRun server(WithSettings({{"throw_in", "GetAssociationRequestTimeout"}}));
    ASSERT_TRUE(server.AwaitListening()) << server.Output();

    auto echo = testsupport::Run("echoscu -to 5 -ta 5 " + server.Peer() + " 2>&1");
    EXPECT_NE(echo.exitCode, 0);
    EXPECT_NE(echo.output.find("Rejected Transient"), std::string::npos) << echo.output;
    const LoggedEvent failed = AwaitEvent(server, 117);
    EXPECT_EQ(failed.text, std::string(kUnknownError) + " test failure in GetAssociationRequestTimeout");
    // Two quiet seconds show the failure is reported once.
    const LoggedEvent more = server.NextEvent(2000);
    EXPECT_EQ(more.id, 0u) << more.text;
    EXPECT_EQ(server.CountCalls("GetAssociationRequestTimeout"), 1) << "one connection, one worker";

    // The same running server accepts again once throw_in is cleared.
    server.WriteSettings({{"throw_in", ""}});
    echo = testsupport::Run("echoscu -to 5 -ta 5 " + server.Peer() + " 2>&1");
    EXPECT_EQ(echo.exitCode, 0) << echo.output;
}

TEST(ServerOutage, ConfigurationFailingAtTheStartOfTheRunEndsItWithTheReason)
{
    struct Case {
        const char* operation;
        bool asService;
    } cases[] = {{"GetPort", true}, {"GetConnectionTimeout", true}, {"GetPort", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + (c.asService ? " service" : " console"));
        ServerRun server(WithSettings({{"throw_in", c.operation}}, c.asService));
        const std::string reason = std::string(kUnknownError) + " test failure in " + c.operation;
        if (c.asService) {
            // The STATUS line with the reason must be directly followed by ERRNO=5 inside one
            // datagram, since datagrams are recorded in brackets.
            EXPECT_TRUE(server.AwaitNotification("ERRNO=5", 10000)) << server.Notifications();
            EXPECT_NE(server.Notifications().find("STATUS=Stopped: " + reason + "\nERRNO=5"), std::string::npos)
                << server.Notifications();
        }
        EXPECT_EQ(AwaitEvent(server, 117).text, reason);
        // WaitExit gives no value on a signal or timeout, so a value is a normal exit, which must
        // be a failure.
        const auto code = server.Process().WaitExit(10000);
        ASSERT_TRUE(code.has_value()) << "ended by a signal or still running\n" << server.Output();
        EXPECT_NE(*code, 0);
        // Rules out the runtime's terminate message that an uncaught exception prints.
        EXPECT_EQ(server.Output().find("terminate"), std::string::npos) << server.Output();
        if (!c.asService) {
            EXPECT_NE(server.Output().find(std::string("Error: test failure in ") + c.operation + "\n"),
                      std::string::npos) << server.Output();
        }
    }
}
