#include <gtest/gtest.h>

#include <thread>

#include "plugin/commitment/owed_commit_results.h"

using std::chrono::seconds;
using Clock = OwedCommitResults::Clock;

namespace {

// Runs `work` on a thread of its own, as another association's worker.
template <typename Work>
void OnAnotherWorker(Work work)
{
    std::thread(work).join();
}

}  // namespace

TEST(OwedCommitResults, AClaimKeepsTheSenderAwayUntilItsWorkerGivesItUpOrItIsAbandoned)
{
    OwedCommitResults owed;
    const Clock::time_point t0 = Clock::now();
    OnAnotherWorker([&] { owed.Claim(1, "1.1", t0); });
    EXPECT_TRUE(owed.IsOwedElsewhere(1, t0));
    EXPECT_FALSE(owed.ClaimedHere("1.1"));
    EXPECT_TRUE(owed.HandledByAssociationSince(1, t0, t0));
    // A worker ended by an error never gives it up: past its lifetime the sender takes it.
    const Clock::time_point late = t0 + OwedCommitResults::kClaimLifetime;
    EXPECT_FALSE(owed.IsOwedElsewhere(1, late));
    EXPECT_FALSE(owed.HandledByAssociationSince(1, t0, late));

    // Given up after the sender looked at the database: that look is out of date for it.
    owed.Claim(2, "1.2", t0);
    ASSERT_EQ(owed.ClaimedHere("1.2"), 2);
    owed.ReleaseHere(2, t0 + seconds(2));
    EXPECT_FALSE(owed.ClaimedHere("1.2"));
    EXPECT_TRUE(owed.HandledByAssociationSince(2, t0 + seconds(1), t0 + seconds(3)));
    EXPECT_FALSE(owed.HandledByAssociationSince(2, t0 + seconds(3), t0 + seconds(3)));
}

TEST(OwedCommitResults, EachWorkerOwesItsOwnRequestOfOneTransaction)
{
    OwedCommitResults owed;
    const Clock::time_point t0 = Clock::now();
    OnAnotherWorker([&] {
        owed.Claim(1, "1.5", t0);
        EXPECT_EQ(owed.ClaimedHere("1.5"), 1);
    });
    owed.Claim(2, "1.5", t0);
    EXPECT_EQ(owed.ClaimedHere("1.5"), 2);
    EXPECT_TRUE(owed.IsOwedElsewhere(1, t0));
    EXPECT_FALSE(owed.IsOwedElsewhere(2, t0));
    // A second request of the transaction on the same association takes the place of the first.
    owed.Claim(3, "1.5", t0);
    EXPECT_EQ(owed.ClaimedHere("1.5"), 3);
    owed.ReleaseAllHere(t0);
    EXPECT_FALSE(owed.ClaimedHere("1.5"));
    EXPECT_TRUE(owed.IsOwedElsewhere(1, t0));
    // A recording that was undone leaves no trace.
    owed.Claim(4, "1.6", t0);
    owed.Withdraw(4);
    EXPECT_FALSE(owed.HandledByAssociationSince(4, t0, t0));
}
