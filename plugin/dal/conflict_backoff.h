#pragma once

#include <chrono>
#include <functional>
#include <string>

// The pauses between attempts of work that the database gave up in a conflict with other work: short
// at first and growing (20 ms, doubled up to 1 s), each a random share of its length, so that workers
// that met once don't meet again in step. No attempt starts once the time bound has passed.
class ConflictBackoff {
public:
    explicit ConflictBackoff(std::chrono::milliseconds bound);

    // Sleeps before the next attempt and answers true; false, without a pause, when the bound has
    // passed or would pass during the pause.
    bool PauseBeforeNextAttempt();

private:
    std::chrono::steady_clock::time_point deadline_;
    std::chrono::milliseconds next_;
};

// Runs `unit`, work in a transaction of its own, until it ends without a TransactionConflict: again
// after each conflict, with the pauses of a ConflictBackoff within ConflictRetryBound(). Once the
// bound has passed, throws std::runtime_error: `giveUpText`, the bound and the last conflict's text.
// Anything else `unit` throws passes at once.
void RunRetryingConflicts(const std::string& giveUpText, const std::function<void()>& unit);
