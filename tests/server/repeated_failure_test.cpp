/*
 * Checks how RepeatedFailure throttles failure reports on a made-up timeline. Failed tells whether
 * a failure should be reported now and gives the text to report. Succeeded ends a run of failures
 * exactly once and gives its total.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "server/run/repeated_failure.h"

using std::chrono::seconds;

TEST(RepeatedFailure, ReportsTheStartChangesAMinutelyCountAndTheEnd)
{
    RepeatedFailure failure(seconds(60));
    // A default time point: only offsets from it matter, so the real clock is never read.
    const RepeatedFailure::Clock::time_point t0;
    std::string report;
    long failures = 0;
    EXPECT_FALSE(failure.Succeeded(failures)) << "nothing failed yet";

    ASSERT_TRUE(failure.Failed("database down", t0, report));
    EXPECT_EQ(report, "database down");
    for (int pass = 1; pass <= 11; ++pass)
        EXPECT_FALSE(failure.Failed("database down", t0 + seconds(5 * pass), report)) << pass;
    ASSERT_TRUE(failure.Failed("database down", t0 + seconds(60), report));
    // The eleven silent failures at 5 to 55 seconds, plus this one, make the 12.
    EXPECT_EQ(report, "database down (12 more times since the last report)");
    EXPECT_FALSE(failure.Failed("database down", t0 + seconds(65), report));

    ASSERT_TRUE(failure.Failed("login refused", t0 + seconds(70), report)) << "a new text is news";
    EXPECT_EQ(report, "login refused");
    ASSERT_TRUE(failure.Failed("", t0 + seconds(75), report)) << "so is a failure without text";
    EXPECT_EQ(report, "");
    EXPECT_FALSE(failure.Failed("", t0 + seconds(80), report));
    ASSERT_TRUE(failure.Failed("", t0 + seconds(135), report));
    EXPECT_EQ(report, "(2 more times since the last report)");

    ASSERT_TRUE(failure.Succeeded(failures));
    // One at t0, eleven at 5 to 55 seconds and six from 60 to 135 seconds: 1 + 11 + 6 = 18.
    EXPECT_EQ(failures, 18);
    EXPECT_FALSE(failure.Succeeded(failures)) << "the end is reported once";
    ASSERT_TRUE(failure.Failed("database down", t0 + seconds(140), report)) << "a new failure after the end";
    EXPECT_EQ(report, "database down");
}
