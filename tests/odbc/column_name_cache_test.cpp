/*
 * Tests the cache of a view's column names: what it keeps, how long it keeps it, and that an empty
 * column list is never kept.
 */
#include <gtest/gtest.h>

#include "plugin/dal/odbc/column_name_cache.h"

TEST(ColumnNameCache, KeepsListedColumnsForItsLifetimeAndNeverAnEmptySet)
{
    ColumnNameCache lasting(std::chrono::hours(1));
    ColumnNameSet names;
    EXPECT_FALSE(lasting.Find("CFIND_STUDY_VIEW", names));
    lasting.Keep("CFIND_STUDY_VIEW", {"PATIENTID", "STUDYDATE"});
    // An empty set is not kept, so a later Find for this view reports a miss and the caller asks
    // the database again.
    lasting.Keep("CFIND_NOSUCH_VIEW", {});
    ASSERT_TRUE(lasting.Find("CFIND_STUDY_VIEW", names));
    EXPECT_EQ(names, (ColumnNameSet{"PATIENTID", "STUDYDATE"}));
    // Lookups in the returned set ignore case.
    EXPECT_EQ(names.count("patientid"), 1u);
    // A view without columns is asked for again, so one made meanwhile counts at once.
    EXPECT_FALSE(lasting.Find("CFIND_NOSUCH_VIEW", names));

    // With a lifetime of zero, a kept entry has already expired at the next Find.
    ColumnNameCache spent(std::chrono::seconds(0));
    spent.Keep("CFIND_STUDY_VIEW", {"PATIENTID"});
    EXPECT_FALSE(spent.Find("CFIND_STUDY_VIEW", names));
}
