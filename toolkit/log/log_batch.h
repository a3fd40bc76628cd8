#pragma once

// While a LogBatch lives on a thread, the thread's WARNING, INFO and DEBUG lines are kept in memory,
// stamped as they are made, and written together: when the batch ends, when the thread is about to wait
// on its peer (FlushThreadLog), and whenever they pass 64 KiB. An ERROR or FATAL line is written at once,
// after the lines kept before it. So a thread never sits on lines while it waits, and a crash loses at most
// the lesser lines of the step it crashed in, never an error.
class LogBatch {
public:
    LogBatch();
    ~LogBatch();
    LogBatch(const LogBatch&) = delete;
    LogBatch& operator=(const LogBatch&) = delete;

    // Writes what is kept and lets the thread's lines go out one by one again.
    void End();

private:
    bool owner_;  // false inside a batch that was already open on this thread
};

// Writes out the lines this thread keeps, if any.
void FlushThreadLog();
// Whether this thread keeps lines not yet written.
bool ThreadLogKept();
