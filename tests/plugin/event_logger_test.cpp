/*
 * Checks that plug-in event reports reach a datagram listener on the system log socket, one event
 * per report. Each event carries the plug-in's identifier, a daemon-error priority, the message id
 * and the message text with its strings filled in. All tests share one socket path, fixed once per
 * process through an environment variable before any report. Each test binds a listener on that
 * path only while it needs one. When nothing listens, the report's text goes to the logger
 * instead, and a later report with a listener bound arrives as usual.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "datagram_listener.h"
#include "plugin/events/event_logger.h"
#include "plugin/events/plugin_event_id.h"
#include "service_events.h"
#include "support/test_support.h"
#include "toolkit/log/logger.h"

using servertest::DatagramListener;
using servertest::LoggedEvent;

namespace {

// Priority as facility times eight plus severity: 3 * 8 + 3 = 27, the value every event read here
// must carry.
const int kDaemonError = 3 * 8 + 3;

// The process's one event source reads its socket path at the first report: every test here
// reports to this one path, bound or not.
const std::string& LogSocketPath()
{
    // Made on the heap and never freed, so the folder and the path inside it stay valid for the
    // whole process, static destruction included.
    static testsupport::TempDir* folder = new testsupport::TempDir;
    // The lambda runs only on the first call, so the variable is set before any report reads it,
    // and every later call returns the same path.
    static const std::string path = [] {
        const std::string p = folder->File("log");
        ::setenv("CORVANE_SYSLOG_SOCKET", p.c_str(), 1);
        return p;
    }();
    return path;
}

}  // namespace

TEST(EventLogger, MessagesWithTheirStringsUnderThePluginsIdentifier)
{
    DatagramListener log(LogSocketPath());
    const struct {
        uint32_t id;
        const char* s1;
        const char* s2;
        const char* s3;
        const char* text;
    } cases[] = {
        {PluginMsgMoveFileFailed, "/s/QWD1.TMP", "/s/a/b.dcm", "13",
         "Move File Failed. Original Name: [/s/QWD1.TMP] New Name: [/s/a/b.dcm] Error Code: [13]. This happend when a "
         "new file was stored."},
        {PluginMsgDeleteFileFailed, "/s/a.dcm", "2", nullptr,
         "Delete File Failed. File Name: [/s/a.dcm] Error Code [2]. This happend when storeing a new file with same key. "
         "Both files may be on the file system but only the new one is registered in the database."},
        {PluginMsgInitializationException, "Configured Storage Path is empty", nullptr, nullptr,
         "Exception thrown during database plugin initialization. Error description: [Configured Storage Path is "
         "empty]"},
        {PluginMsgCommitThreadException, "boom\nforged line", nullptr, nullptr,
         "Exception thrown from STorage Commit Handler Thread. Error description: [boom forged line]"},
        {PluginMsgDatabaseCommandError, "no such table: X", nullptr, nullptr,
         "Database command error. Error description: [no such table: X]"},
    };
    // Each case reports and reads back before the next one starts, so an event cannot be matched
    // to the wrong case. The fourth case expects the newline in its string to come out as a space,
    // keeping the event on one line.
    for (const auto& c : cases) {
        EventLogger::LogEvent(0, 0, c.id, c.s1, c.s2, c.s3);
        LoggedEvent event = servertest::NextEvent(log);
        EXPECT_EQ(event.identifier, "QW-DICOM-DB-PLUGIN") << event.text;
        EXPECT_EQ(event.priority, kDaemonError);
        EXPECT_EQ(event.id, c.id);
        EXPECT_EQ(event.text, c.text);
    }
}

TEST(EventLogger, AReportWithoutASystemLogGoesToTheLogAndTheNextOneGetsThrough)
{
    const std::string& path = LogSocketPath();
    std::ostringstream written;
    Logger::Instance()->SetOutputStream(&written);
    const int level = GetLogLevel();
    // Error level is enough for the fallback line, which is written at ERROR. The old level and
    // stream are put back before the first assertion, so a failing check cannot leave them changed
    // for later tests.
    SetLogLevel(LOG_ERROR);
    // Nothing listens: the report's text goes to the log instead, and costs the caller nothing more.
    EventLogger::LogEvent(0, 0, PluginMsgDatabaseCommandError, "lost");
    const std::string lost = written.str();
    // Bound only after the first report, so that report finds no listener.
    DatagramListener log(path);
    EventLogger::LogEvent(0, 0, PluginMsgDatabaseCommandError, "arrives");
    SetLogLevel(level);
    Logger::Instance()->SetOutputStream(nullptr);

    EXPECT_NE(lost.find("\tERROR\tevent 104: Database command error. Error description: [lost]"), std::string::npos)
        << lost;
    LoggedEvent event = servertest::NextEvent(log);
    EXPECT_EQ(event.text, "Database command error. Error description: [arrives]");
    // A second read with a short wait must yield id 0, meaning no event: the first report was not
    // delivered late once the listener came up.
    EXPECT_EQ(servertest::NextEvent(log, 200).id, 0u);
    // A report the system log took is not written again.
    EXPECT_EQ(lost, written.str());
}

TEST(EventLogger, ReportsFromManyThreadsAllArrive)
{
    DatagramListener log(LogSocketPath());
    std::vector<std::thread> threads;
    // Eight reports run concurrently from separate threads, and all eight threads are joined
    // before any event is read.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([] { EventLogger::LogEvent(0, 0, PluginMsgCommitThreadException, "parallel"); });
    for (auto& t : threads)
        t.join();
    // Each of the eight reads must find an event with id 103, the commit-thread message's id, so
    // none was lost or merged.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(servertest::NextEvent(log).id, 103u) << i;
}
