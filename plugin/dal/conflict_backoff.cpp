#include "plugin/dal/conflict_backoff.h"

#include <algorithm>
#include <random>
#include <thread>

namespace {

const std::chrono::milliseconds kFirstPause(20);
const std::chrono::milliseconds kLongestPause(1000);

// Half to all of the pause.
std::chrono::milliseconds Jittered(std::chrono::milliseconds pause)
{
    thread_local std::minstd_rand random(std::random_device{}());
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
    if (std::chrono::steady_clock::now() + pause >= deadline_)
        return false;
    std::this_thread::sleep_for(pause);
    next_ = std::min(next_ * 2, kLongestPause);
    return true;
}
