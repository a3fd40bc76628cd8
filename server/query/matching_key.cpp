/*
 * Classifies a query text key once, before it is matched. A lone "*" or a person name with only
 * empty components is universal. Dates, times and date-times must parse as a value or a range.
 * Every other key passes through unchanged.
 */
#include "server/query/matching_key.h"

#include "toolkit/values/blanks.h"
#include "toolkit/values/person_name.h"
#include "toolkit/values/range_key.h"

namespace {

// Only whether the text parses matters here; the parsed range is thrown away.
bool ReadsAsRange(const std::string& text, RangeVR vr)
{
    RangeKey unused;
    return ReadRangeKey(text, vr, unused);
}

}  // namespace

MatchingKey ReadMatchingKey(DcmEVR vr, std::string& text, std::string& why)
{
    // "*" alone matches what has no value too, as an empty key does: a like '%' would leave those out.
    if (WithoutBlanksAround(text) == "*")
        return MatchingKey::Universal;
    switch (vr) {
    case EVR_PN:
        text = WithoutTrailingEmptyComponents(text);
        return text.empty() ? MatchingKey::Universal : MatchingKey::Value;
    case EVR_DA:
        // `why` is written whether or not the parse succeeds, so it means something only when the
        // result is Unreadable.
        why = "not a date or date range";
        return ReadsAsRange(text, RangeVR::Date) ? MatchingKey::Value : MatchingKey::Unreadable;
    case EVR_TM:
        why = "not a time or time range";
        return ReadsAsRange(text, RangeVR::Time) ? MatchingKey::Value : MatchingKey::Unreadable;
    case EVR_DT:
        why = "not a date-time or date-time range";
        return ReadsAsRange(text, RangeVR::DateTime) ? MatchingKey::Value : MatchingKey::Unreadable;
    default:
        return MatchingKey::Value;
    }
}
