/*
 * Folds a date range and a time range into one date-time range on the first Scheduled Procedure
 * Step item of a worklist query, once for the start pair and once for the end pair. The date and
 * time keys are emptied, and two flags say which folds took place. The caller passes the same
 * flags to RemoveWorklistRanges for each response, which deletes the combined keys from every step
 * item.
 */
#include "server/query/worklist_ranges.h"

#include <string>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "toolkit/values/range_key.h"

namespace {

bool HasValue(DcmItem& item, const DcmTagKey& tag)
{
    DcmElement* element = nullptr;
    return item.findAndGetElement(tag, element).good() && element && element->getLength() > 0;
}

// Both ends must be present: a range open on either side gives an empty end here and is not
// folded.
bool SplitRange(DcmItem& item, const DcmTagKey& tag, RangeVR vr, std::string& from, std::string& to)
{
    OFString value;
    if (item.findAndGetOFStringArray(tag, value).bad())
        return false;
    return SplitRange(value.c_str(), vr, from, to) && !from.empty() && !to.empty();
}

bool FoldRange(DcmItem& item, const DcmTagKey& combined, const DcmTagKey& dateTag, const DcmTagKey& timeTag)
{
    // A combined key that already has a value is left as sent and its flag stays false, so
    // responses keep it.
    if (HasValue(item, combined))
        return false;
    std::string date1, date2, time1, time2;
    if (!SplitRange(item, dateTag, RangeVR::Date, date1, date2) ||
        !SplitRange(item, timeTag, RangeVR::Time, time1, time2))
        return false;
    // Example: D1-D2 and T1-T2 give D1T1-D2T2.
    const std::string range = date1 + time1 + "-" + date2 + time2;
    return item.putAndInsertString(dateTag, "").good() && item.putAndInsertString(timeTag, "").good() &&
           item.putAndInsertString(combined, range.c_str()).good();
}

}  // namespace

void RewriteWorklistQuery(DcmItem* identifier, bool& startRangeRewritten, bool& endRangeRewritten)
{
    startRangeRewritten = false;
    endRangeRewritten = false;
    DcmSequenceOfItems* steps = nullptr;
    // Only a true sequence: a peer may send the tag with another representation.
    if (!identifier || identifier->findAndGetSequence(DCM_ScheduledProcedureStepSequence, steps).bad() || !steps ||
        steps->card() == 0)
        return;
    // Only the first item is rewritten, while removal covers every item of a response.
    DcmItem* step = steps->getItem(0);
    if (!step)
        return;
    startRangeRewritten = FoldRange(*step, DCM_ScheduledProcedureStepStartDateTime,
                                    DCM_ScheduledProcedureStepStartDate, DCM_ScheduledProcedureStepStartTime);
    endRangeRewritten =
        FoldRange(*step, DCM_DateTime, DCM_ScheduledProcedureStepEndDate, DCM_ScheduledProcedureStepEndTime);
}

void RemoveWorklistRanges(DcmItem& response, bool startRangeRewritten, bool endRangeRewritten)
{
    DcmSequenceOfItems* steps = nullptr;
    if (response.findAndGetSequence(DCM_ScheduledProcedureStepSequence, steps).bad() || !steps)
        return;
    for (unsigned long i = 0; i < steps->card(); ++i) {
        DcmItem* step = steps->getItem(i);
        if (!step)
            continue;
        if (startRangeRewritten)
            step->findAndDeleteElement(DCM_ScheduledProcedureStepStartDateTime);
        if (endRangeRewritten)
            step->findAndDeleteElement(DCM_DateTime);
    }
}
