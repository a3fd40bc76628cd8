#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <set>

// When a request whose result could not be delivered is tried again: the wait after a failed attempt
// doubles with the request's retry count, so an absent requester is not called on every pass of the
// run loop. Kept in memory only: after a restart every request is tried once at once.
class CommitRetrySchedule {
public:
    typedef std::chrono::steady_clock Clock;

    // The wait after the retryCount-th failed attempt: 30 s, then doubled, at most 15 minutes.
    static Clock::duration Backoff(int retryCount);

    // False while the wait after the request's last failed attempt in this process still runs.
    bool IsDue(int scmId, int retryCount, Clock::time_point now) const;
    void RecordFailure(int scmId, Clock::time_point now);
    void Forget(int scmId);
    // Forgets every request but those still waiting for their result.
    void Retain(const std::set<int>& waiting);

    // The one schedule of the process.
    static CommitRetrySchedule& Instance();

private:
    mutable std::mutex mutex_;
    std::map<int, Clock::time_point> lastFailure_;
};
