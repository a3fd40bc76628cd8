/*
 * Retries transactional work that the database dropped in a conflict. RunRetryingConflicts runs
 * the unit in a loop and makes a fresh ConflictBackoff for each call from ConflictRetryBound().
 * After each TransactionConflict it asks that backoff for a jittered, doubling pause, and gives up
 * once a pause would cross the deadline.
 */
#include "plugin/dal/conflict_backoff.h"

#include <algorithm>
#include <random>
#include <stdexcept>
#include <thread>

#include "plugin/dal/dal.h"
#include "plugin/dal/open_database.h"

namespace {

const std::chrono::milliseconds kFirstPause(20);
const std::chrono::milliseconds kLongestPause(1000);

// Half to all of the pause.
std::chrono::milliseconds Jittered(std::chrono::milliseconds pause)
{
    // One generator per thread, seeded once from the system, so drawing needs no lock.
    thread_local std::minstd_rand random(std::random_device{}());
    // The draw is uniform over both ends: for a 20 ms pause, 10 to 20 ms; for 1000 ms, 500 to 1000
    // ms.
    std::uniform_int_distribution<long> share(pause.count() / 2, pause.count());
    return std::chrono::milliseconds(share(random));
}

}  // namespace

ConflictBackoff::ConflictBackoff(std::chrono::milliseconds bound)
    : deadline_(std::chrono::steady_clock::now() + bound), next_(kFirstPause)
{
}

bool ConflictBackoff::PauseBeforeNextAttempt()
{
    const std::chrono::milliseconds pause = Jittered(next_);
    // The drawn pause is checked, not next_, so a short draw close to the deadline can still allow
    // one more attempt.
    if (std::chrono::steady_clock::now() + pause >= deadline_)
        return false;
    std::this_thread::sleep_for(pause);
    // Doubling stops at the cap: 20, 40, 80, 160, 320, 640, then 1000 ms every time after.
    next_ = std::min(next_ * 2, kLongestPause);
    return true;
}

void RunRetryingConflicts(const std::string& giveUpText, const std::function<void()>& unit)
{
    ConflictBackoff backoff(ConflictRetryBound());
    for (;;) {
        try {
            unit();
            return;
        } catch (const TransactionConflict& conflict) {
            // The bound appears in whole seconds, truncated: a bound of 2500 ms reads "2 s".
            if (!backoff.PauseBeforeNextAttempt())
                throw std::runtime_error(giveUpText + " in " + std::to_string(ConflictRetryBound().count() / 1000) +
                                         " s of contention: " + conflict.what());
        }
    }
}
