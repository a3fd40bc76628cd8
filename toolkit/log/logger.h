#pragma once

#include <atomic>
#include <ostream>
#include <sstream>
#include <string>

enum LogLevelValue { LOG_NONE = 0, LOG_FATAL = 1, LOG_ERROR = 2, LOG_WARNING = 3, LOG_INFO = 4, LOG_DEBUG = 5 };
typedef int LogLevel;

// Called every time the logger has written its line limit.
class LogCountCallback {
public:
    virtual void OnCountReached() {}
};

// One message under construction; released with DeleteLogStream.
class LogStream {
public:
    LogStream() : stream_(nullptr) {}
    explicit LogStream(std::ostringstream* stream) : stream_(stream) {}
    static std::ostream& Stream(LogStream& s) { return *s.stream_; }
    std::ostringstream* Get() const { return stream_; }
    void Reset() { stream_ = nullptr; }

private:
    std::ostringstream* stream_;
};

class Logger {
public:
    static Logger* Instance();

    int GetLevel() const { return level_.load(std::memory_order_relaxed); }
    void SetLevel(int level) { level_.store(level, std::memory_order_relaxed); }
    void SetCallback(LogCountCallback* callback);

    void Write(int level, std::ostringstream& text);
    void WriteText(int level, const std::string& text);
    void WriteToCerr(int level, std::ostringstream& text);

    // Where lines go: null means the DICOM library console's current output stream.
    void SetOutputStream(std::ostream* stream) { output_.store(stream); }
    std::ostream* GetOutputStream() const { return output_.load(); }

    static const char* LevelName(int level);

    // The lines this thread keeps while a LogBatch is open (log_batch.h).
    void BeginBatch();
    void EndBatch();
    // Writes what is kept and stops keeping lines; returns the number of batches that were open.
    int SuspendBatches();
    void ResumeBatches(int depth);
    bool Kept() const;
    void FlushBatch();

    ~Logger() {}

private:
    Logger();
    // To the output stream when one is set, else to `console`; counted either way.
    // Everything of a line but its time stamp: built before the console lock is taken.
    static void AppendAfterStamp(std::string& line, int level, const std::string& text);
    void WriteLine(std::ostream& console, const std::string& afterStamp);
    // Writes the lines this thread kept; the console's lock is held.
    void WriteKept(std::ostream& console);
    std::ostream& Target(std::ostream& console) const;
    void Count();

    std::atomic<int> level_;
    int lineLimit_;
    int lineCount_;
    LogCountCallback* callback_;
    std::atomic<std::ostream*> output_;
};

int GetLogLevel();
void SetLogLevel(int level);
void SetLogCountCallback(LogCountCallback* callback);

LogStream NewLogStream();
void DeleteLogStream(LogStream& stream);
void WriteLogLine(LogStream& stream, int level);
void WriteErrorLine(LogStream& stream, int level);

// Local date and time "YYYY-MM-DD<sep>hh:mm:ss.ffffff"; the separator is the deliverable's.
std::string GetLogTimeStamp();
std::string FormatLogTimeStamp(int year, int month, int day, int hour, int minute, int second, int millis,
                               const char* separator);
// Defined once per deliverable (server: none, plug-in: one blank).
extern const char* const kLogTimeStampSeparator;

// Releases a LogStream on every path out of a log site.
class LogStreamGuard {
public:
    LogStreamGuard() : stream_(NewLogStream()) {}
    ~LogStreamGuard() { DeleteLogStream(stream_); }
    LogStreamGuard(const LogStreamGuard&) = delete;
    LogStreamGuard& operator=(const LogStreamGuard&) = delete;
    LogStream& Get() { return stream_; }

private:
    LogStream stream_;
};

// Writes one message when the logger's level is at least `threshold`, labelled with the level name of `name`;
// the text is built only then. Most messages are labelled with their threshold (TK_LOG); some notices are
// wanted from the ERROR level on but read as information.
#define TK_LOG_NAMED(threshold, name, expr)                         \
    do {                                                            \
        if (GetLogLevel() >= (threshold)) {                         \
            LogStreamGuard tk_log_guard_;                           \
            LogStream::Stream(tk_log_guard_.Get()) << expr;         \
            WriteLogLine(tk_log_guard_.Get(), (name));              \
        }                                                           \
    } while (0)

#define TK_LOG(level, expr) TK_LOG_NAMED(level, level, expr)

#define TK_LOG_DEBUG(expr) TK_LOG(LOG_DEBUG, expr)
#define TK_LOG_INFO(expr) TK_LOG(LOG_INFO, expr)
#define TK_LOG_WARNING(expr) TK_LOG(LOG_WARNING, expr)
#define TK_LOG_ERROR(expr) TK_LOG(LOG_ERROR, expr)
