/*
 * Checks the worklist query rewrite, which folds a date range and a time range of a scheduled
 * procedure step into one combined date-time range. It also checks the removal of those combined
 * keys from response items. Query builds a one-item scheduled procedure step sequence from a Step,
 * and Value reads an element back as text, or "<absent>" when the sequence or element is missing.
 * Malformed inputs must leave both flags false without failing.
 */
#include <gtest/gtest.h>

#include <string>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "dcmtk/dcmdata/dcvrlo.h"
#include "server/query/worklist_ranges.h"

namespace {

const char* const kAbsent = "<absent>";

struct Step {
    const char* startDate;
    const char* startTime;
    const char* endDate;
    const char* endTime;
    const char* startDateTime;  // null: absent
};

// Every step element is inserted even when empty, so the rewrite sees keys that are present but
// empty. The start date-time is added only when given.
DcmDataset Query(const Step& step)
{
    DcmDataset query;
    DcmItem* item = nullptr;
    query.findOrCreateSequenceItem(DCM_ScheduledProcedureStepSequence, item);
    item->putAndInsertString(DCM_Modality, "MR");
    item->putAndInsertString(DCM_ScheduledProcedureStepStartDate, step.startDate);
    item->putAndInsertString(DCM_ScheduledProcedureStepStartTime, step.startTime);
    item->putAndInsertString(DCM_ScheduledProcedureStepEndDate, step.endDate);
    item->putAndInsertString(DCM_ScheduledProcedureStepEndTime, step.endTime);
    if (step.startDateTime)
        item->putAndInsertString(DCM_ScheduledProcedureStepStartDateTime, step.startDateTime);
    return query;
}

std::string Value(DcmItem& query, const DcmTagKey& tag)
{
    DcmItem* item = nullptr;
    // Only the first sequence item is read.
    if (query.findAndGetSequenceItem(DCM_ScheduledProcedureStepSequence, item, 0).bad())
        return kAbsent;
    DcmElement* element = nullptr;
    if (item->findAndGetElement(tag, element).bad())
        return kAbsent;
    OFString text;
    element->getOFStringArray(text);
    return text.c_str();
}

}  // namespace

TEST(WorklistRanges, DateAndTimeRangesFoldIntoOneDateTimeRange)
{
    struct Case {
        Step step;
        bool start, end;
        const char* startDate;
        const char* startDateTime;
        const char* endDateTime;
    } cases[] = {
        {{"20240101-20240131", "080000-170000", "", "", nullptr}, true, false, "", "20240101080000-20240131170000",
         kAbsent},
        {{"", "", "20240101-20240131", "090000-180000", nullptr}, false, true, "", kAbsent,
         "20240101090000-20240131180000"},
        // a single time, an open range or a combined key of its own: left as sent
        {{"20240101-20240131", "080000", "", "", nullptr}, false, false, "20240101-20240131", kAbsent, kAbsent},
        {{"20240101-", "080000-170000", "", "", nullptr}, false, false, "20240101-", kAbsent, kAbsent},
        {{"20240101-20240131", "080000-170000", "", "", "20240105"}, false, false, "20240101-20240131", "20240105",
         kAbsent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.step.startDate) + " " + c.step.startTime + " " + c.step.endDate);
        DcmDataset query = Query(c.step);
        // The flags start at the opposite of the expected result, so the test proves
        // RewriteWorklistQuery sets them to true as well as to false.
        bool start = !c.start;
        bool end = !c.end;
        RewriteWorklistQuery(&query, start, end);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(Value(query, DCM_ScheduledProcedureStepStartDate), c.startDate);
        EXPECT_EQ(Value(query, DCM_ScheduledProcedureStepStartDateTime), c.startDateTime);
        // The end range lands in DCM_DateTime. For example, 20240101-20240131 with 090000-180000
        // becomes "20240101090000-20240131180000".
        EXPECT_EQ(Value(query, DCM_DateTime), c.endDateTime);
        if (c.start) {
            // After folding, the start time is emptied rather than removed, like the start date.
            EXPECT_EQ(Value(query, DCM_ScheduledProcedureStepStartTime), "");
        }
    }
}

TEST(WorklistRanges, MissingOrMistypedSequenceIsLeftAlone)
{
    bool start = true, end = true;
    // A null dataset is accepted and resets both flags to false.
    RewriteWorklistQuery(nullptr, start, end);
    EXPECT_FALSE(start || end);

    DcmDataset empty;
    empty.insertEmptyElement(DCM_ScheduledProcedureStepSequence);
    RewriteWorklistQuery(&empty, start, end);
    EXPECT_FALSE(start || end);

    // A peer's sequence tag that arrived as text.
    DcmDataset mistyped;
    // The dataset takes ownership of the element once insert succeeds.
    auto* text = new DcmLongString(DcmTag(DCM_ScheduledProcedureStepSequence, EVR_LO));
    text->putString("20240101-20240131");
    ASSERT_TRUE(mistyped.insert(text).good());
    RewriteWorklistQuery(&mistyped, start, end);
    EXPECT_FALSE(start || end);
    // Must return without failing on a sequence tag that holds text.
    RemoveWorklistRanges(mistyped, true, true);
}

TEST(WorklistRanges, CombinedKeysLeaveEveryResponseItem)
{
    DcmDataset response;
    for (int i = 0; i < 2; ++i) {
        DcmItem* item = nullptr;
        // Position -2 appends a new item on each pass, giving two items that must both be cleaned.
        response.findOrCreateSequenceItem(DCM_ScheduledProcedureStepSequence, item, -2);
        item->putAndInsertString(DCM_ScheduledProcedureStepStartDate, "20240105");
        item->putAndInsertString(DCM_ScheduledProcedureStepStartDateTime, "20240105090000");
        item->putAndInsertString(DCM_DateTime, "20240105100000");
    }
    // With start true and end false, only the start date-time leaves each item; DCM_DateTime and
    // the plain start date stay.
    RemoveWorklistRanges(response, true, false);
    for (unsigned long i = 0; i < 2; ++i) {
        DcmItem* item = nullptr;
        ASSERT_TRUE(response.findAndGetSequenceItem(DCM_ScheduledProcedureStepSequence, item, i).good());
        EXPECT_FALSE(item->tagExists(DCM_ScheduledProcedureStepStartDateTime));
        EXPECT_TRUE(item->tagExists(DCM_DateTime));
        EXPECT_TRUE(item->tagExists(DCM_ScheduledProcedureStepStartDate));
    }
}
