/*
 * Checks the toolkit logger and its batches. The logger drops lines above the level and never
 * evaluates their message, and it writes a stamp, a thread id and a level name between tabs. It
 * calls a count callback every 50,000 lines and routes library diagnostics to matching levels. A
 * LogBatch on one thread keeps lines until an error, a flush, its end, a size limit or a tenth of
 * a second.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/oflog/oflog.h"
#include "support/test_support.h"
#include "toolkit/log/library_diagnostics.h"
#include "toolkit/log/log_batch.h"
#include "toolkit/log/logger.h"

using testsupport::CapturedLog;

namespace {

// Counts how often a message argument is evaluated, so suppressed lines can be shown to cost no
// formatting.
int formatted = 0;
const char* Counted(const char* text)
{
    ++formatted;
    return text;
}

void LogAll()
{
    // One line per level, from most to least severe, so the captured order matches the level names
    // listed in each case.
    TK_LOG(LOG_FATAL, Counted("fatal"));
    TK_LOG_ERROR(Counted("error"));
    TK_LOG_WARNING(Counted("warning"));
    TK_LOG_INFO(Counted("info"));
    TK_LOG_DEBUG(Counted("debug"));
}

}  // namespace

// Level 0 writes nothing, 3 writes fatal through warning, and 5 writes all five lines.
TEST(Logger, LevelFiltersLinesAndSkipsFormatting)
{
    struct Case {
        int level;
        std::vector<std::string> names;
    } cases[] = {
        {0, {}},
        {3, {"FATAL", "ERROR", "WARNING"}},
        {5, {"FATAL", "ERROR", "WARNING", "INFO", "DEBUG"}},
    };
    for (const Case& c : cases) {
        CapturedLog log(c.level);
        // The counter is reset for each case, because it is shared with the previous case.
        formatted = 0;
        LogAll();
        auto lines = log.Lines();
        ASSERT_EQ(lines.size(), c.names.size()) << "level " << c.level;
        EXPECT_EQ(formatted, static_cast<int>(c.names.size())) << "suppressed messages must not be formatted";
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_NE(lines[i].find("\t" + c.names[i] + "\t"), std::string::npos) << lines[i];
    }
}

TEST(Logger, LineHasStampThreadIdLevelAndText)
{
    CapturedLog log(LOG_DEBUG);
    unsigned long writer = 0;
    // The line is written from a new thread, so the id in the line must be that thread's kernel id
    // from gettid rather than the test thread's.
    std::thread t([&] {
        writer = static_cast<unsigned long>(::syscall(SYS_gettid));
        TK_LOG_INFO("hello" << ' ' << 42);
    });
    t.join();
    auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    // the server form: no separator between the day and the hours
    std::regex form(R"((\d{4}-\d{2}-\d{2}\d{2}:\d{2}:\d{2}\.\d{3}000)\t(\d+)\tINFO\thello 42)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, form)) << lines[0];
    EXPECT_EQ(std::stoul(m[2]), writer);
}

TEST(Logger, MultiLineMessageIsOneStampedLine)
{
    CapturedLog log(LOG_DEBUG);
    TK_LOG_INFO("first\nsecond\nthird");
    auto lines = log.Lines();
    // Only the first line of a multi-line message carries the stamp, id and level; the later lines
    // are written bare.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("\tINFO\tfirst"), std::string::npos);
    EXPECT_EQ(lines[1], "second");
    EXPECT_EQ(lines[2], "third");
}

TEST(Logger, TimeStampForms)
{
    // The last argument is the separator between day and hours. 250 ms prints as ".250000".
    EXPECT_EQ(FormatLogTimeStamp(2024, 3, 19, 14, 3, 7, 250, ""), "2024-03-1914:03:07.250000");
    EXPECT_EQ(FormatLogTimeStamp(2024, 3, 19, 14, 3, 7, 250, " "), "2024-03-19 14:03:07.250000");
}

namespace {
// Records how many times the logger reports that its line count was reached.
struct CountingCallback : LogCountCallback {
    int calls = 0;
    void OnCountReached() override { ++calls; }
};

// Installs `callback` and logs until it has run once, so the count starts from a known 0.
void CountFromZero(CountingCallback& callback)
{
    // The callback fires once every 50,000 lines, so at most 50,000 lines reach the next firing
    // wherever the count stood. The loop stops right after that firing, which leaves the count at
    // 0.
    SetLogCountCallback(&callback);
    for (int i = 0; i < 50000 && callback.calls == 0; ++i)
        TK_LOG_DEBUG("x");
}
}  // namespace

TEST(Logger, CountCallbackEveryFiftyThousandLines)
{
    CapturedLog log(LOG_DEBUG);
    CountingCallback callback;
    CountFromZero(callback);
    ASSERT_EQ(callback.calls, 1);
    // 49,999 lines bring the count to one short of 50,000, so the single line after them fires the
    // second call.
    for (int i = 0; i < 49999; ++i)
        TK_LOG_DEBUG("x");
    EXPECT_EQ(callback.calls, 1);
    TK_LOG_DEBUG("x");
    EXPECT_EQ(callback.calls, 2);
    std::ostringstream viaCerr;
    viaCerr << "y";
    // Lines written through WriteToCerr count toward the same 50,000.
    for (int i = 0; i < 50000; ++i)
        Logger::Instance()->WriteToCerr(LOG_DEBUG, viaCerr);
    EXPECT_EQ(callback.calls, 3);
    // The callback lives on this test's stack, so it is removed before it goes out of scope.
    SetLogCountCallback(nullptr);
}

TEST(Logger, LibraryDiagnosticsArriveAtTheirLevel)
{
    // The library's log output is routed into the toolkit logger, and a library WARN arrives as
    // WARNING.
    InstallLibraryDiagnostics();
    CapturedLog log(LOG_DEBUG);
    OFLogger dcmnet = OFLog::getLogger("dcmtk.dcmnet");
    OFLOG_WARN(dcmnet, "DIMSE Warning: (test) something odd");
    OFLOG_ERROR(dcmnet, "library error");
    // With network diagnostics off, the library's debug and trace lines are dropped.
    SetNetworkDiagnostics(false);
    OFLOG_DEBUG(dcmnet, "hidden debug");
    OFLOG_TRACE(dcmnet, "hidden trace");
    SetNetworkDiagnostics(true);
    OFLOG_DEBUG(dcmnet, "shown debug");
    // the library's command and PDU dumps
    OFLOG_TRACE(dcmnet, "DIMSE Command To Send: shown at debug");
    // Switched off again so the setting does not carry over into later tests.
    SetNetworkDiagnostics(false);
    std::string text = log.Text();
    EXPECT_NE(text.find("\tWARNING\tDIMSE Warning: (test) something odd"), std::string::npos) << text;
    EXPECT_NE(text.find("\tERROR\tlibrary error"), std::string::npos) << text;
    EXPECT_EQ(text.find("hidden debug"), std::string::npos) << text;
    EXPECT_NE(text.find("\tDEBUG\tshown debug"), std::string::npos) << text;
    EXPECT_EQ(text.find("hidden trace"), std::string::npos) << text;
    EXPECT_NE(text.find("\tDEBUG\tDIMSE Command To Send: shown at debug"), std::string::npos) << text;
}

TEST(Logger, LibraryDiagnosticsRespectTheLoggerLevel)
{
    InstallLibraryDiagnostics();
    // With the logger at ERROR, a library warning is filtered like any toolkit warning.
    CapturedLog log(LOG_ERROR);
    OFLogger dcmnet = OFLog::getLogger("dcmtk.dcmnet");
    OFLOG_WARN(dcmnet, "a warning");
    EXPECT_EQ(log.Text(), "");
}

namespace {
// The message texts of the captured lines, in the order they were written.
std::vector<std::string> Messages(const CapturedLog& log)
{
    std::vector<std::string> messages;
    for (const std::string& line : log.Lines())
        messages.push_back(line.substr(line.rfind('\t') + 1));
    return messages;
}
}  // namespace

TEST(LogBatch, KeptLinesGoOutInOrderBeforeAnErrorAndAtEveryFlush)
{
    CapturedLog log(LOG_DEBUG);
    {
        LogBatch batch;
        TK_LOG_INFO("one");
        TK_LOG_DEBUG("two");
        EXPECT_TRUE(log.Lines().empty()) << "kept while the batch is open";
        {
            // A nested batch only counts as nesting: ending it writes nothing while the outer
            // batch is open.
            LogBatch inner;  // nested: its end writes nothing
            TK_LOG_WARNING("three");
        }
        EXPECT_TRUE(log.Lines().empty());
        // An error first writes everything already kept, then itself, so the order stays as
        // logged.
        TK_LOG_ERROR("four");  // at once, after what was kept
        EXPECT_EQ(Messages(log), (std::vector<std::string>{"one", "two", "three", "four"}));
        TK_LOG_INFO("five");
        FlushThreadLog();  // as before a wait on the peer
        EXPECT_EQ(Messages(log).size(), 5u);
        TK_LOG_INFO("six");
        // Another thread has no batch, so its line comes out while "six" is still kept, and it
        // appears before "six" in the final order.
        std::thread other([] { TK_LOG_INFO("other thread"); });  // not in a batch: written at once
        other.join();
        EXPECT_EQ(Messages(log).back(), "other thread");
        TK_LOG_DEBUG("seven");
    }
    // The end of the outer batch writes "six" and "seven".
    EXPECT_EQ(Messages(log), (std::vector<std::string>{"one", "two", "three", "four", "five", "other thread",
                                                       "six", "seven"}));
    TK_LOG_INFO("after");
    EXPECT_EQ(Messages(log).back(), "after") << "written at once again";
}

TEST(LogBatch, KeptLinesAreWrittenOnceTheyPassTheLimitAndCounted)
{
    CapturedLog log(LOG_DEBUG);
    CountingCallback callback;
    CountFromZero(callback);
    ASSERT_EQ(callback.calls, 1);
    // 100 lines of 1000 bytes each are about 100 kB, which is more than a batch holds back, so
    // some lines come out during the batch but not all of them.
    const std::string line(1000, 'y');
    size_t before = log.Lines().size();
    {
        LogBatch batch;
        for (int i = 0; i < 100; ++i)
            TK_LOG_DEBUG(line);
        const size_t written = log.Lines().size() - before;
        EXPECT_GT(written, 0u) << "100 kB are not held back";
        EXPECT_LT(written, 100u);
        // After CountFromZero, the 100 long lines plus 49,899 short ones make 49,999 lines, one
        // short of the callback.
        for (int i = 0; i < 49900 - 1; ++i)
            TK_LOG_DEBUG("x");
        EXPECT_EQ(callback.calls, 1);
    }
    EXPECT_EQ(log.Lines().size() - before, 49999u);
    EXPECT_EQ(callback.calls, 1);
    TK_LOG_DEBUG("x");
    // The 50,000th line fires the callback, so kept lines were counted once each, when written.
    EXPECT_EQ(callback.calls, 2) << "kept lines count as written lines";
    SetLogCountCallback(nullptr);
}

TEST(LogBatch, AnEndedBatchLetsLinesOutAtOnceUntilItIsGone)
{
    CapturedLog log(LOG_DEBUG);
    LogBatch outer;
    TK_LOG_INFO("kept");
    {
        LogBatch inner;
        // Ending the inner batch writes what the outer batch kept. Lines then go out at once until
        // the inner object is destroyed, after which the outer batch keeps lines again.
        inner.End();
        EXPECT_EQ(Messages(log), std::vector<std::string>{"kept"}) << "ending writes what the outer batch kept";
        TK_LOG_INFO("at once");
        EXPECT_EQ(Messages(log).size(), 2u);
    }
    TK_LOG_INFO("kept again");
    EXPECT_EQ(Messages(log).size(), 2u);
    outer.End();
    EXPECT_EQ(Messages(log), (std::vector<std::string>{"kept", "at once", "kept again"}));
}

TEST(LogBatch, NoLineIsKeptForMoreThanATenthOfASecond)
{
    CapturedLog log(LOG_DEBUG);
    LogBatch batch;
    TK_LOG_INFO("old");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    TK_LOG_INFO("new");
    // After the 150 ms pause, logging "new" finds "old" kept longer than 100 ms, and both lines
    // are written.
    EXPECT_EQ(Messages(log), (std::vector<std::string>{"old", "new"}));
}
