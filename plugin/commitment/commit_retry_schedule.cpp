/*
 * Keeps, per scmId, the time of the last failed delivery in this process. It answers whether a
 * request is due using a wait that grows with the database's retry count. Every member takes the
 * one mutex, so callers on different threads share one consistent map.
 */
#include "plugin/commitment/commit_retry_schedule.h"

#include <algorithm>
#include <iterator>

namespace {

const std::chrono::seconds kFirstWait(30);
const std::chrono::seconds kLongestWait(15 * 60);

}  // namespace

CommitRetrySchedule::Clock::duration CommitRetrySchedule::Backoff(int retryCount)
{
    if (retryCount <= 0)
        return Clock::duration::zero();
    Clock::duration wait = kFirstWait;
    // Doubling stops once the cap is reached, so a large retry count cannot overflow: retryCount 3
    // gives 120 s, and retryCount 6 reaches 960 s, which is clipped to 900 s.
    for (int i = 1; i < retryCount && wait < kLongestWait; ++i)
        wait *= 2;
    return std::min<Clock::duration>(wait, kLongestWait);
}

bool CommitRetrySchedule::IsDue(int scmId, int retryCount, Clock::time_point now) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = lastFailure_.find(scmId);
    // A request with no failure recorded here is due at once, whatever its retry count.
    return found == lastFailure_.end() || now - found->second >= Backoff(retryCount);
}

void CommitRetrySchedule::RecordFailure(int scmId, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(mutex_);
    lastFailure_[scmId] = now;
}

void CommitRetrySchedule::Forget(int scmId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    lastFailure_.erase(scmId);
}

void CommitRetrySchedule::Retain(const std::set<int>& waiting)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = lastFailure_.begin(); it != lastFailure_.end();)
        it = waiting.count(it->first) ? std::next(it) : lastFailure_.erase(it);
}

CommitRetrySchedule& CommitRetrySchedule::Instance()
{
    // Never destroyed: a sender pass may still run while the process ends.
    static CommitRetrySchedule* schedule = new CommitRetrySchedule;
    return *schedule;
}
