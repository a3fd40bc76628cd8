/*
 * Checks ScheduledStepKeys, which holds a worklist query's scheduled procedure step keys and
 * matches one step item against them. Matches builds an identifier from the key values, wraps it
 * in a QueryDefinition, builds ScheduledStepKeys from that and tests a step item built from the
 * step values. The step item never carries a start date-time, so the date-time key can only be
 * judged from the step's date and time.
 */
#include <gtest/gtest.h>

#include <string>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "server/query/scheduled_step_keys.h"
#include "server/query/server_query_definition.h"

namespace {

// One text per attribute; the same struct serves both for the keys and for a step.
struct Values {
    const char* modality;
    const char* date;
    const char* time;
    const char* station;
    const char* physician;
};

// Empty texts are left out; for the keys, a step start date-time "" is left out too.
void Put(DcmItem& item, const Values& values, const char* dateTime = "")
{
    const struct {
        const DcmTagKey& tag;
        const char* text;
    } elements[] = {
        {DCM_Modality, values.modality},
        {DCM_ScheduledProcedureStepStartDate, values.date},
        {DCM_ScheduledProcedureStepStartTime, values.time},
        {DCM_ScheduledProcedureStepStartDateTime, dateTime},
        {DCM_ScheduledStationAETitle, values.station},
        {DCM_ScheduledPerformingPhysicianName, values.physician},
    };
    // An empty text adds no element at all, so an empty value stands for no key, not for an
    // element with an empty value.
    for (const auto& element : elements)
        if (*element.text)
            item.putAndInsertString(element.tag, element.text);
}

bool Matches(const Values& keys, const char* dateTime, const Values& step)
{
    DcmDataset identifier;
    Put(identifier, keys, dateTime);
    QueryDefinition definition(&identifier, nullptr);
    ScheduledStepKeys stepKeys(definition);
    DcmDataset item;
    // The step gets no date-time argument, so its item never holds
    // ScheduledProcedureStepStartDateTime.
    Put(item, step);
    return stepKeys.Matches(item);
}

}  // namespace

TEST(ScheduledStepKeys, StepsAreHeldToEveryValuedKey)
{
    // The time 2024 is 20:24, so date and time join to 202401052024: inside
    // 202401052000-202401052030, before 202401052025-, and of the year 2024. The station holds two
    // values, MOD1 and MOD2, and a key agrees when any of its own values equals one of them.
    const Values step = {"MR", "20240105", "2024", "MOD1\\MOD2", "Smith^John"};
    struct Case {
        const char* name;
        Values keys;
        const char* dateTime;
        bool matches;
    } cases[] = {
        {"no key", {"", "", "", "", ""}, "", true},
        {"modality", {"MR", "", "", "", ""}, "", true},
        {"modality wild card", {"M?", "", "", "", ""}, "", true},
        {"other modality", {"CT", "", "", "", ""}, "", false},
        {"date", {"", "20240105", "", "", ""}, "", true},
        {"date range", {"", "20240101-20240104", "", "", ""}, "", false},
        {"time", {"", "", "2024", "", ""}, "", true},
        {"time range", {"", "", "2100-", "", ""}, "", false},
        {"date-time as a year", {"", "", "", "", ""}, "2024", true},
        {"date-time other year", {"", "", "", "", ""}, "2023", false},
        {"date-time range by the time", {"", "", "", "", ""}, "202401052000-202401052030", true},
        {"date-time range before the time", {"", "", "", "", ""}, "202401052025-", false},
        {"station among the step's", {"", "", "", "MOD2", ""}, "", true},
        {"station list", {"", "", "", "OTHER\\MOD1", ""}, "", true},
        {"other station", {"", "", "", "MOD3", ""}, "", false},
        {"physician", {"", "", "", "", "Smith^*"}, "", true},
        {"other physician", {"", "", "", "", "Jones"}, "", false},
        {"all agree", {"MR", "20240105", "2024", "MOD1", "Smith^John"}, "2024", true},
        {"all but one agree", {"MR", "20240105", "2024", "MOD1", "Smith^John"}, "2023", false},
    };
    // Every valued key must agree: the last case differs only in its date-time key, 2023, and
    // fails.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Matches(c.keys, c.dateTime, step), c.matches);
    }
}

// A step may come without a date (a site's own procedure may return one). Its time is no year, nor any
// other part of a date: without a date the step has no start date-time a key could hold.
TEST(ScheduledStepKeys, StepWithoutADateHasNoStartDateTime)
{
    struct Case {
        const char* name;
        Values keys;
        const char* dateTime;
        Values step;
        bool matches;
    } cases[] = {
        {"time read as a year", {"", "", "", "", ""}, "2024", {"MR", "", "2024", "", ""}, false},
        {"time read as a year and month", {"", "", "", "", ""}, "202401", {"MR", "", "202401", "", ""}, false},
        {"time in a year range", {"", "", "", "", ""}, "2000-2100", {"MR", "", "2024", "", ""}, false},
        {"open range", {"", "", "", "", ""}, "2000-", {"MR", "", "2024", "", ""}, false},
        {"neither date nor time", {"", "", "", "", ""}, "2024", {"MR", "", "", "", ""}, false},
        {"the time key still holds the time", {"", "", "2024", "", ""}, "", {"MR", "", "2024", "", ""}, true},
        {"no date-time key", {"MR", "", "", "", ""}, "", {"MR", "", "2024", "", ""}, true},
        {"with its date the time counts", {"", "", "", "", ""}, "2024", {"MR", "20240105", "2024", "", ""}, true},
    };
    // Even the open range 2000- fails: a step with no start date-time meets no date-time key, not
    // even one that would take every later year.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Matches(c.keys, c.dateTime, c.step), c.matches);
    }
}

TEST(ScheduledStepKeys, ComparesTheStepAttributesItReads)
{
    // Of the five attributes read from a step item, none is the start date-time; it is only ever
    // built from the date and the time.
    for (const char* keyword : {"Modality", "ScheduledProcedureStepStartDate", "ScheduledProcedureStepStartTime",
                                "ScheduledStationAETitle", "ScheduledPerformingPhysicianName"})
        EXPECT_TRUE(ScheduledStepKeys::Compares(keyword)) << keyword;
    // An empty keyword is answered false as well.
    for (const char* keyword : {"ScheduledProcedureStepStartDateTime", "ScheduledProcedureStepID", "PatientName", ""})
        EXPECT_FALSE(ScheduledStepKeys::Compares(keyword)) << keyword;
}
