/*
 * Starts the service host program the way the service manager would: with a notify socket, a
 * datagram socket standing in for the system log, and JOURNAL_STREAM naming the file that takes
 * its standard error. The tests then send real-time signals and SIGTERM and wait for readiness and
 * status lines on the notify socket. They read the logged events in order and check the exit code
 * and the trace lines. Without a notify socket the dispatcher fails; a failing initialization is
 * logged and reported as an errno notification.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "child_process.h"
#include "service_events.h"
#include "support/test_support.h"

using servertest::ChildProcess;
using servertest::DatagramListener;
using servertest::LoggedEvent;
using testsupport::TempDir;

namespace {

const int kDaemonInfo = 3 * 8 + 6;
const int kDaemonError = 3 * 8 + 3;

struct RunOptions {
    std::vector<std::string> arguments;
    bool notifySocket = true;
    bool journal = true;  // standard error taken for the journal
};

// A service process started as the service manager starts one: a notify socket, the system
// log and standard error as the journal stream.
class ServiceRun {
public:
    // Both listeners are declared before process_, so their sockets exist before the child starts
    // and are destroyed only after it.
    ServiceRun(const TempDir& dir, const RunOptions& options)
        : notify_(dir.File("notify")), log_(dir.File("log")), stdout_(dir.File("stdout")), stderr_(dir.File("stderr"))
    {
        std::map<std::string, std::string> environment{{"CORVANE_SYSLOG_SOCKET", log_.Path()}};
        if (options.notifySocket)
            environment["NOTIFY_SOCKET"] = notify_.Path();
        // Creates the empty standard-error file first, so stat can read the device and inode that
        // JOURNAL_STREAM gives as "dev:ino".
        std::ofstream(stderr_).flush();
        struct stat st {};
        if (options.journal && ::stat(stderr_.c_str(), &st) == 0)
            environment["JOURNAL_STREAM"] = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
        std::vector<std::string> argv{SERVICE_HOST_PROGRAM};
        argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
        process_ = std::make_unique<ChildProcess>(argv, environment, stdout_, stderr_);
    }

    ChildProcess& Process() { return *process_; }
    LoggedEvent NextEvent(int timeoutMs = 5000) { return servertest::NextEvent(log_, timeoutMs); }

    // Reads notifications until one holds the line; false after the timeout.
    bool AwaitNotification(const std::string& line, int timeoutMs = 5000)
    {
        // Each receive may wait the full timeout, so the total wait can be longer. A datagram may
        // hold several newline-separated lines, and only an exact line matches. Every datagram is
        // kept in brackets for failure messages.
        while (auto datagram = notify_.Receive(timeoutMs)) {
            notifications_ += "[" + *datagram + "]";
            std::istringstream lines(*datagram);
            for (std::string l; std::getline(lines, l);) {
                if (l == line)
                    return true;
            }
        }
        return false;
    }
    const std::string& Notifications() const { return notifications_; }
    std::string Output() const { return servertest::ReadFile(stdout_); }
    std::string Traces() const { return servertest::ReadFile(stderr_); }

private:
    DatagramListener notify_;
    DatagramListener log_;
    std::string stdout_;
    std::string stderr_;
    std::unique_ptr<ChildProcess> process_;
    std::string notifications_;
};

}  // namespace

TEST(ServiceMode, StartsServesControlCodesAndStopsOnSigterm)
{
    TempDir dir;
    ServiceRun run(dir, {});
    ASSERT_TRUE(run.AwaitNotification("READY=1")) << run.Notifications();
    LoggedEvent started = run.NextEvent();
    EXPECT_EQ(started.id, 105u);
    EXPECT_EQ(started.priority, kDaemonInfo);
    EXPECT_EQ(started.text, "The service was started.");

    struct Control {
        int offset;       // SIGRTMIN + offset
        int queuedValue;  // -1: a plain signal
        std::vector<std::pair<unsigned, std::string>> events;
    } controls[] = {
        {1, -1, {{120, "Got service code 1."}}},
        {2, -1, {{120, "Got service code 2."}}},
        {0, -1, {{119, "Invalid service code 0."}, {106, "The service received an unsupported request."}}},
        {0, 72, {{119, "Invalid service code 72."}, {106, "The service received an unsupported request."}}},
        {6, -1, {}},
    };
    for (const Control& c : controls) {
        // The traced code is 128 plus the offset plus any queued value. Offset 1 gives 129, and
        // offset 0 with 72 queued gives 200, which the host rejects as invalid code 72.
        SCOPED_TRACE("control " + std::to_string(128 + c.offset + (c.queuedValue > 0 ? c.queuedValue : 0)));
        if (c.queuedValue >= 0)
            run.Process().Queue(SIGRTMIN + c.offset, c.queuedValue);
        else
            run.Process().Signal(SIGRTMIN + c.offset);
        // every handled request ends with a status report
        ASSERT_TRUE(run.AwaitNotification("STATUS=Running")) << run.Notifications();
        // Events must come in this order. Offset 6 (code 134) logs none, so the next event read
        // after SIGTERM is the stop event.
        for (const auto& expected : c.events) {
            LoggedEvent event = run.NextEvent();
            EXPECT_EQ(event.id, expected.first) << event.text;
            EXPECT_EQ(event.text, expected.second);
        }
    }

    run.Process().Signal(SIGTERM);
    EXPECT_TRUE(run.AwaitNotification("STOPPING=1")) << run.Notifications();
    LoggedEvent stopped = run.NextEvent();
    EXPECT_EQ(stopped.id, 108u) << stopped.text;  // nothing came of code 134
    EXPECT_EQ(stopped.text, "The service was stopped.");
    EXPECT_TRUE(run.AwaitNotification("STATUS=Stopped")) << run.Notifications();
    EXPECT_EQ(run.Process().WaitExit(5000), std::optional<int>(0));
    EXPECT_EQ(run.Output(), "");

    // trace lines: [service name](thread id): text
    const std::string traces = run.Traces();
    std::istringstream lines(traces);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_TRUE(std::regex_match(line, std::regex(R"(\[Storage DICOM Service\]\(\d+\): .+)"))) << line;
    EXPECT_GT(count, 0);
    // Each trace must appear as a whole line after a thread id; only its presence is checked, not
    // its order.
    for (const char* trace : {"Calling StartServiceCtrlDispatcher()", "Entering CNTService::ServiceMain()",
                              "CNTService::SetStatus(1, 4)", "CNTService::Handler(134)", "CNTService::Handler(1)",
                              "CNTService::SetStatus(1, 3)", "Updating status (1, 3)", "Leaving CNTService::ServiceMain()",
                              "Returned from StartServiceCtrlDispatcher()"})
        EXPECT_NE(traces.find(std::string("): ") + trace + "\n"), std::string::npos) << trace << "\n" << traces;
}

TEST(ServiceMode, WithoutServiceManagerTheDispatcherFails)
{
    TempDir dir;
    ServiceRun run(dir, {{}, /*notifySocket=*/false, /*journal=*/false});
    // With no notify socket the dispatcher cannot start, so main returns 3 and nothing is logged
    // or printed.
    EXPECT_EQ(run.Process().WaitExit(5000), std::optional<int>(3));
    EXPECT_EQ(run.NextEvent(100).id, 0u);
    EXPECT_EQ(run.Output(), "");
    EXPECT_EQ(run.Traces(), "");  // not the journal: traces are dropped
}

TEST(ServiceMode, FailedInitializationReportsAndStops)
{
    TempDir dir;
    // --fail-init makes OnInit fail with EACCES. The service logs event 104 and reports ERRNO=13
    // instead of READY=1, yet still exits 0.
    ServiceRun run(dir, {{"--fail-init"}});
    LoggedEvent failed = run.NextEvent();
    EXPECT_EQ(failed.id, 104u);
    EXPECT_EQ(failed.priority, kDaemonError);
    EXPECT_EQ(failed.text, "The initialization process failed.");
    EXPECT_TRUE(run.AwaitNotification("ERRNO=13")) << run.Notifications();
    EXPECT_EQ(run.Notifications().find("READY=1"), std::string::npos);
    EXPECT_EQ(run.Process().WaitExit(5000), std::optional<int>(0));
}
