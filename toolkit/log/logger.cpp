/*
 * Builds log lines from a stamp, a thread id, a level name and the text, and writes them to the
 * set output stream or the DICOM library console while holding the console's lock. While a thread
 * has a batch open, WriteText adds lines below ERROR to a thread_local buffer and stamps them at
 * once. FlushBatch writes that buffer in one go. Any direct write empties the buffer first, so
 * lines stay in order. Every written line passes through Count, and time stamps are cached per
 * thread for each second and each millisecond.
 */
#include "toolkit/log/logger.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/ofstd/ofconsol.h"
#include "platform/thread_id.h"

namespace {

// Used when SetCallback gets null; its OnCountReached does nothing.
LogCountCallback defaultCallback;

// Indexed by level value, from LOG_NONE to LOG_DEBUG.
const char* const kLevelNames[] = {"NONE", "FATAL", "ERROR", "WARNING", "INFO", "DEBUG"};

// Holds the DICOM library console's lock on its output or its error stream for one line.
class ConsoleLock {
public:
    enum Which { Output, Error };
    explicit ConsoleLock(Which which)
        : console_(OFConsole::instance()), which_(which),
          stream_(which == Error ? console_.lockCerr() : console_.lockCout())
    {
    }
    ~ConsoleLock()
    {
        if (which_ == Error)
            console_.unlockCerr();
        else
            console_.unlockCout();
    }
    ConsoleLock(const ConsoleLock&) = delete;
    ConsoleLock& operator=(const ConsoleLock&) = delete;
    std::ostream& Stream() { return stream_; }

private:
    OFConsole& console_;
    Which which_;
    std::ostream& stream_;
};

// Lines a thread keeps while a batch is open.
struct KeptLines {
    // Nesting count of open batches on this thread; lines are kept only while it is above zero.
    int depth = 0;
    std::string text;
    int lines = 0;
    // Set when the first line goes into an empty buffer.
    std::chrono::steady_clock::time_point oldest;
};
// thread_local: each thread keeps and flushes only its own lines, so no lock guards this buffer.
thread_local KeptLines kept;

const size_t kKeptBytesLimit = 64 * 1024;
const std::chrono::milliseconds kKeptAgeLimit(100);

// Forces the instance into existence at load, before anything else logs.
struct LoggerBootstrap {
    LoggerBootstrap() { Logger::Instance(); }
} loggerBootstrap;

}  // namespace

// Level 0 lets no TK_LOG line through until SetLogLevel raises it.
Logger::Logger() : level_(0), lineLimit_(50000), lineCount_(0), callback_(&defaultCallback), output_(nullptr) {}

Logger* Logger::Instance()
{
    static Logger instance;
    return &instance;
}

void Logger::SetCallback(LogCountCallback* callback)
{
    // Null restores the default, so callback_ is never null.
    callback_ = callback ? callback : &defaultCallback;
}

const char* Logger::LevelName(int level)
{
    // An out-of-range level gets an empty name rather than reading past kLevelNames.
    if (level < 0 || level > 5)
        return "";
    return kLevelNames[level];
}

void Logger::AppendAfterStamp(std::string& line, int level, const std::string& text)
{
    // Converted once per thread; text "x" at level 4 then appends "\t<id>\tINFO\tx\n".
    thread_local const std::string threadId = std::to_string(platform::CurrentThreadId());
    line += '\t';
    line += threadId;
    line += '\t';
    line += LevelName(level);
    line += '\t';
    line += text;
    line += '\n';
}

std::ostream& Logger::Target(std::ostream& console) const
{
    // Loaded for each line, so a stream set from another thread is used from the next line on.
    std::ostream* target = output_.load();
    return target ? *target : console;
}

void Logger::WriteKept(std::ostream& console)
{
    if (kept.lines == 0)
        return;
    Target(console).write(kept.text.data(), static_cast<std::streamsize>(kept.text.size()));
    // Each kept line counts once, as it would have if written directly, so the callback may fire
    // inside this loop.
    for (; kept.lines > 0; --kept.lines)
        Count();
    kept.text.clear();
}

void Logger::WriteLine(std::ostream& console, const std::string& afterStamp)
{
    // Kept lines were made earlier, so they go out before this one to keep the stamps in order.
    WriteKept(console);
    std::ostream& out = Target(console);
    // The stamp is taken under the lock, so stamps never run backwards; the rest was built before it.
    const std::string stamp = GetLogTimeStamp();
    out.write(stamp.data(), static_cast<std::streamsize>(stamp.size()));
    out.write(afterStamp.data(), static_cast<std::streamsize>(afterStamp.size()));
    out.flush();
    Count();
}

void Logger::Count()
{
    // With the limit of 50000, the 50000th line fires the callback and counting restarts from
    // zero.
    if (++lineCount_ >= lineLimit_) {
        callback_->OnCountReached();
        lineCount_ = 0;
    }
}

void Logger::Write(int level, std::ostringstream& text)
{
    WriteText(level, text.str());
}

void Logger::WriteText(int level, const std::string& text)
{
    // Only levels above LOG_ERROR are kept. FATAL and ERROR take the direct path, which writes the
    // kept lines first.
    if (kept.depth > 0 && level > LOG_ERROR) {
        const auto now = std::chrono::steady_clock::now();
        if (kept.lines == 0)
            kept.oldest = now;
        // Stamped now: the line keeps the moment it was made, whenever it is written.
        kept.text += GetLogTimeStamp();
        AppendAfterStamp(kept.text, level, text);
        ++kept.lines;
        // The limits are checked only when a line is kept: a single line kept at 0 ms waits for
        // another line, the batch's end or a flush.
        if (kept.text.size() >= kKeptBytesLimit || now - kept.oldest >= kKeptAgeLimit)
            FlushBatch();
        return;
    }
    // Built before the lock is taken, so other threads wait only for the write itself.
    std::string afterStamp;
    AppendAfterStamp(afterStamp, level, text);
    ConsoleLock lock(ConsoleLock::Output);
    WriteLine(lock.Stream(), afterStamp);
}

void Logger::WriteToCerr(int level, std::ostringstream& text)
{
    std::string afterStamp;
    AppendAfterStamp(afterStamp, level, text.str());
    // lockCerr takes the output lock as well when the console is joined
    ConsoleLock lock(ConsoleLock::Error);
    WriteLine(lock.Stream(), afterStamp);
}

void Logger::BeginBatch()
{
    ++kept.depth;
}

void Logger::EndBatch()
{
    // An EndBatch without a matching BeginBatch does nothing, and only the outermost end flushes:
    // going from depth 2 to 1 keeps the lines.
    if (kept.depth > 0 && --kept.depth == 0)
        FlushBatch();
}

int Logger::SuspendBatches()
{
    // Flushed while the depth is still set; at depth 0 every later line goes straight out.
    FlushBatch();
    const int depth = kept.depth;
    kept.depth = 0;
    return depth;
}

void Logger::ResumeBatches(int depth)
{
    kept.depth = depth;
}

bool Logger::Kept() const
{
    return kept.lines > 0;
}

void Logger::FlushBatch()
{
    if (kept.lines == 0)
        return;
    ConsoleLock lock(ConsoleLock::Output);
    WriteKept(lock.Stream());
    Target(lock.Stream()).flush();
}

int GetLogLevel()
{
    return Logger::Instance()->GetLevel();
}

void SetLogLevel(int level)
{
    Logger::Instance()->SetLevel(level);
}

void SetLogCountCallback(LogCountCallback* callback)
{
    Logger::Instance()->SetCallback(callback);
}

LogStream NewLogStream()
{
    return LogStream(new std::ostringstream);
}

void DeleteLogStream(LogStream& stream)
{
    delete stream.Get();
    // Reset after delete, so a second DeleteLogStream deletes null.
    stream.Reset();
}

void WriteLogLine(LogStream& stream, int level)
{
    Logger::Instance()->Write(level, *stream.Get());
}

void WriteErrorLine(LogStream& stream, int level)
{
    Logger::Instance()->Write(level, *stream.Get());
}

std::string FormatLogTimeStamp(int year, int month, int day, int hour, int minute, int second, int millis,
                               const char* separator)
{
    char buffer[64];
    // Milliseconds padded to six digits: hour 9, minute 5, second 3 and millis 7 give
    // "09:05:03.007000".
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d%s%02d:%02d:%02d.%03d000", year, month, day, separator, hour,
                  minute, second, millis);
    return buffer;
}

std::string GetLogTimeStamp()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    // Milliseconds within the second, 0 to 999, taken from the same reading as `seconds`.
    const int millis = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    // localtime_r takes a process-wide lock: convert once per second and thread.
    thread_local std::time_t cachedSecond = -1;
    thread_local std::tm cachedLocal{};
    if (seconds != cachedSecond) {
        // On failure the line gets an empty stamp and the cache stays unset, so the next call
        // tries again.
        if (!localtime_r(&seconds, &cachedLocal))
            return std::string();
        cachedSecond = seconds;
    }
    // Lines come many to a millisecond: each thread formats a millisecond once.
    thread_local std::time_t stampSecond = -1;
    thread_local int stampMillis = -1;
    thread_local std::string stamp;
    if (seconds != stampSecond || millis != stampMillis) {
        const std::tm& local = cachedLocal;
        stamp = FormatLogTimeStamp(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                   local.tm_min, local.tm_sec, millis, kLogTimeStampSeparator);
        stampSecond = seconds;
        stampMillis = millis;
    }
    return stamp;
}
