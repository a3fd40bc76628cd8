#pragma once

// StudyTime keys in every form DICOM allows, alone and in ranges, against the sample studies (1 at
// 10:20:30, 2 at 08:00:00, 3 at 23:59:59), with the studies each must find on either database.
struct TimeKeyCase {
    const char* key;
    const char* studies;  // the last part of their UIDs, ascending
};

const TimeKeyCase kTimeKeyCases[] = {
    {"10", "1"},
    {"1020", "1"},
    {"102030", "1"},
    {"102030.0", "1"},
    {"102030.000000", "1"},
    {"102031", ""},
    {"10:20", "1"},
    {"0800-1200", "1,2"},
    {"08-10", "1,2"},
    {"0801-1020", "1"},
    {"1021-", "3"},
    {"-0800", "2"},
    {"-07", ""},
    {"080000-102030", "1,2"},
    {"080000.000001-102030", "1"},
    {"-102029.999999", "2"},
    {"102030.5-", "3"},
    {"23-", "3"},
    {"235959.999999-", ""},
    {"00-235959.999999", "1,2,3"},
};
