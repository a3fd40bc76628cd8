#pragma once

// While a LogBatch lives on a thread, the thread's WARNING, INFO and DEBUG lines are kept in memory,
// stamped as they are made, and written together: when the outermost batch ends, when the thread is about
// to wait on its peer (FlushThreadLog), once they pass 64 KiB and once the oldest is 100 ms old. An ERROR or
// FATAL line is written at once, after the lines kept before it. So a thread never sits on lines while it
// waits, no line is held back for long, and a crash loses at most the last 100 ms of lesser lines of the
// thread that crashed, never an error.
class LogBatch {
public:
    LogBatch();
    ~LogBatch();
    LogBatch(const LogBatch&) = delete;
    LogBatch& operator=(const LogBatch&) = delete;

    // Writes what is kept and lets the thread's lines go out one by one again, also those of batches
    // around this one, until this one is destroyed.
    void End();

private:
    bool ended_;
    int outerDepth_;  // the batches open around this one when it ended
};

// Writes out the lines this thread keeps, if any.
void FlushThreadLog();
// Whether this thread keeps lines not yet written.
bool ThreadLogKept();
