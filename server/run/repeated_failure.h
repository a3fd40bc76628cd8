#pragma once

#include <chrono>
#include <string>

// A failure that may come back on every pass of a loop (a configuration whose database is down):
// worth one report when it starts, another when its text changes or, while it lasts, one a minute
// with the number of failures since, and one when it ends. Used by one thread.
class RepeatedFailure {
public:
    typedef std::chrono::steady_clock Clock;

    explicit RepeatedFailure(Clock::duration reminder = std::chrono::minutes(1));

    // A failed pass. True when it is to be reported now, with `report` set to its text (the failure's
    // own text, with the count of unreported repeats when there were any).
    bool Failed(const std::string& text, Clock::time_point now, std::string& report);
    // A pass that went through. True when it ends a failure, with `failures` set to the number of
    // failed passes in a row.
    bool Succeeded(long& failures);

private:
    Clock::duration reminder_;
    bool failing_;
    std::string text_;
    long failures_;   // in a row
    long unreported_;  // since the last report
    Clock::time_point reported_;
};
