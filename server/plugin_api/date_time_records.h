#pragma once

#include <cstddef>
#include <cstdint>

// Values of date, time and timestamp result columns. Both deliverables read these through
// pointers, so their layouts are fixed.

struct DBDATE {
    int16_t year;
    uint16_t month;
    uint16_t day;
};

struct DBTIME {
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
};

struct DBTIMESTAMP {
    int16_t year;
    uint16_t month;
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint32_t fraction;  // billionths of a second; the server does not read it
};

static_assert(sizeof(DBDATE) == 6, "DBDATE is 6 bytes");
static_assert(sizeof(DBTIME) == 6, "DBTIME is 6 bytes");
static_assert(sizeof(DBTIMESTAMP) == 16, "DBTIMESTAMP is 16 bytes");
static_assert(offsetof(DBDATE, day) == 4, "DBDATE layout");
static_assert(offsetof(DBTIME, second) == 4, "DBTIME layout");
static_assert(offsetof(DBTIMESTAMP, second) == 10 && offsetof(DBTIMESTAMP, fraction) == 12, "DBTIMESTAMP layout");
