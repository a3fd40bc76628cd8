/*
 * Reads a date, time or date-time query key into its first and last admitted instants. The text is
 * split at its range dash, taking care not to split a date-time at its UTC offset, and each end is
 * read by the representation's bounds reader. The low end supplies only the first instant, the
 * high end only the last, and an empty end stays open.
 */
#include "toolkit/values/range_key.h"

#include "toolkit/values/blanks.h"
#include "toolkit/values/time_bounds.h"

namespace {

using BoundsReader = bool (*)(const std::string& text, std::string& first, std::string& last);

BoundsReader ReaderOf(RangeVR vr)
{
    switch (vr) {
    case RangeVR::Date:
        return ReadDateBounds;
    case RangeVR::Time:
        return ReadTimeBounds;
    default:
        return ReadDateTimeBounds;
    }
}

// A "-" starts a date-time's UTC offset only where it and four digits end the value (the text, or the
// low end of a range) and are an offset; any other "-" separates a range ("20261212-2027").
bool IsOffsetDash(const std::string& text, size_t dash)
{
    // A dash at 0 opens an "-to" range rather than starting an offset.
    if (dash == 0 || dash + 5 > text.size() || !IsUtcOffset(text.substr(dash, 5)))
        return false;
    const size_t after = text.find_first_not_of(' ', dash + 5);
    // After the offset only blanks may follow before the end of the text or the range dash.
    return after == std::string::npos || text[after] == '-';
}

}  // namespace

bool SplitRange(const std::string& text, RangeVR vr, std::string& low, std::string& high)
{
    size_t dash = text.find('-');
    // "20240105090000-0500-20240106": the dash at 14 starts an offset, so the split falls at the
    // dash at 19.
    if (vr == RangeVR::DateTime && dash != std::string::npos && IsOffsetDash(text, dash))
        dash = text.find('-', dash + 1);
    if (dash == std::string::npos)
        return false;
    low = WithoutBlanksAround(text.substr(0, dash));
    high = WithoutBlanksAround(text.substr(dash + 1));
    return true;
}

bool ReadValueBounds(const std::string& value, RangeVR vr, std::string& first, std::string& last)
{
    return ReaderOf(vr)(value, first, last);
}

bool ReadRangeKey(const std::string& text, RangeVR vr, RangeKey& key)
{
    RangeKey bounds;
    std::string low, high, unused;
    if (!SplitRange(text, vr, low, high)) {
        if (!ReadValueBounds(text, vr, bounds.first, bounds.last))
            return false;
    } else if ((low.empty() && high.empty()) || (!low.empty() && !ReadValueBounds(low, vr, bounds.first, unused)) ||
               (!high.empty() && !ReadValueBounds(high, vr, unused, bounds.last))) {
        return false;
    }
    // The key is written only after every part has read.
    key = bounds;
    return true;
}
