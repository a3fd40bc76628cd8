#pragma once

class DcmItem;

// A worklist query may ask for scheduled steps between two dates and times as a date range plus a time
// range; the configuration gets them as one date-time range, and the responses leave the combined key out.

// On the first Scheduled Procedure Step item: a start date range with a start time range becomes a
// Scheduled Procedure Step Start DateTime range (0040,4005), an end date range with an end time range a
// DateTime range (0040,A120), each only when that key has no value yet. The date and time keys are emptied.
void RewriteWorklistQuery(DcmItem* identifier, bool& startRangeRewritten, bool& endRangeRewritten);

// Which combined ranges RewriteWorklistQuery put into a query, for its responses to leave out again.
struct RewrittenWorklistRanges {
    bool start = false;
    bool end = false;
};

// Takes the combined keys out of every Scheduled Procedure Step item of a response.
void RemoveWorklistRanges(DcmItem& response, bool startRangeRewritten, bool endRangeRewritten);
