#pragma once

#include <string>

// The representations a key may hold a range of.
enum class RangeVR { Date, Time, DateTime };

// What a date, time or date-time key asks for: the first and the last instant it admits, in the form of
// ReadDateBounds, ReadTimeBounds or ReadDateTimeBounds; an open end is empty. The key is one value
// ("20240105", both bounds from it) or a range split at its "-": "from-to", "from-" or "-to". A
// date-time's UTC offset ("20240105090000-0500") belongs to its value, never to the range.
struct RangeKey {
    std::string first;
    std::string last;
};

// False, and `key` unset, when the text is neither a value nor a range of the representation.
bool ReadRangeKey(const std::string& text, RangeVR vr, RangeKey& key);

// The two ends of a range, blanks around them dropped; false, and nothing set, for a single value.
bool SplitRange(const std::string& text, RangeVR vr, std::string& low, std::string& high);

// The first and last instant of one value, by the representation's reader.
bool ReadValueBounds(const std::string& value, RangeVR vr, std::string& first, std::string& last);
