/*
 * Checks CommitRetrySchedule in two parts. Backoff turns a retry count into a wait. A schedule
 * keyed by request id keeps each recorded failure until that wait has passed, drops ids not listed
 * to Retain, and drops one id on Forget.
 */
#include <gtest/gtest.h>

#include "plugin/commitment/commit_retry_schedule.h"

using std::chrono::minutes;
using std::chrono::seconds;
using Clock = CommitRetrySchedule::Clock;

TEST(CommitRetrySchedule, TheWaitDoublesWithTheRetryCountUpToItsLongest)
{
    // Zero or fewer retries wait nothing. From 1 on, the wait is 30 s doubled per retry, so 5
    // gives 480 s, and it is capped at 15 minutes, which 6 (960 s) passes.
    const struct {
        int retries;
        Clock::duration wait;
    } cases[] = {{-1, Clock::duration::zero()}, {0, Clock::duration::zero()}, {1, seconds(30)}, {2, seconds(60)},
                 {3, seconds(120)}, {5, seconds(480)}, {6, minutes(15)}, {1000, minutes(15)}};
    for (const auto& c : cases)
        EXPECT_EQ(CommitRetrySchedule::Backoff(c.retries), c.wait) << c.retries;
}

TEST(CommitRetrySchedule, AFailedRequestWaitsItsTurnOthersDoNot)
{
    CommitRetrySchedule schedule;
    const Clock::time_point failed = Clock::now();
    EXPECT_TRUE(schedule.IsDue(7, 1, failed));  // never failed here: a failed send elsewhere goes at once
    // Request 7's wait now counts from this time and the count passed to IsDue: with count 1 it is
    // due at +30 s, with count 2 not before +60 s.
    schedule.RecordFailure(7, failed);
    EXPECT_FALSE(schedule.IsDue(7, 1, failed + seconds(29)));
    EXPECT_TRUE(schedule.IsDue(7, 1, failed + seconds(30)));
    EXPECT_FALSE(schedule.IsDue(7, 2, failed + seconds(59)));
    EXPECT_TRUE(schedule.IsDue(8, 3, failed));

    schedule.RecordFailure(8, failed);
    // Only 8 is kept, so 7's failure is dropped and 7 is due at once, while 8 still waits.
    schedule.Retain({8});
    EXPECT_TRUE(schedule.IsDue(7, 1, failed));
    EXPECT_FALSE(schedule.IsDue(8, 1, failed));
    schedule.Forget(8);
    EXPECT_TRUE(schedule.IsDue(8, 1, failed));
}
