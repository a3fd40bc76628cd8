/*
 * Checks that the store-open failure text ends with exactly the file name given.
 */
#include <gtest/gtest.h>

#include "toolkit/providers/store_open_failure.h"

TEST(PluginTexts, StoreOpenFailureNamesTheFile)
{
    EXPECT_EQ(StoreOpenFailureText("/data/x.dcm"),
              "Can't send file because the file failed to open. Check that the file exists and accessible. "
              "Filename: /data/x.dcm");
}
