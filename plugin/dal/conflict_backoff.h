#pragma once

#include <chrono>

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
