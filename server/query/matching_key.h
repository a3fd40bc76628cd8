#pragma once

#include <string>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcvr.h"

// How a text key of a query is matched, read once where the key enters.
enum class MatchingKey {
    Value,      // matched as `text` now holds it
    Universal,  // "*" alone, or a name of empty components: every entity matches, the key is still returned
    Unreadable  // a date, time or date-time that is neither a value nor a range: `why` says what it isn't
};

// `text` is the key's value in UTF-8. A person name loses its trailing
// empty components; a date, time or date-time must read as one value or a range of the
// representation (a date-time's UTC offset read as part of its value).
MatchingKey ReadMatchingKey(DcmEVR vr, std::string& text, std::string& why);
