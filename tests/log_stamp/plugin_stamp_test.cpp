/*
 * Checks the log time stamp: date, one blank, milliseconds then three zeros.
 */
#include <gtest/gtest.h>

#include <regex>

#include "toolkit/log/logger.h"

TEST(PluginLogStamp, OneBlankBetweenDateAndTime)
{
    EXPECT_TRUE(std::regex_match(GetLogTimeStamp(), std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}000)")))
        << GetLogTimeStamp();
}
