#include "server/query/scheduled_step_keys.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "server/query/server_query_definition.h"
#include "toolkit/values/range_key.h"

namespace {

std::string Trimmed(const std::string& text)
{
    const size_t begin = text.find_first_not_of(' ');
    return begin == std::string::npos ? std::string() : text.substr(begin, text.find_last_not_of(' ') + 1 - begin);
}

// A single value or a range "from-to", "from-", "-to" of the key holds the value's first instant.
bool InRange(const std::string& value, const std::string& text, RangeVR vr)
{
    RangeKey key;
    RangeKey at;
    return ReadRangeKey(value, vr, at) && ReadRangeKey(text, vr, key) && (key.first.empty() || at.first >= key.first) &&
           (key.last.empty() || at.first <= key.last);
}

// "*" any run of characters, "?" any one. Only the last "*" is ever gone back to, so a peer's pattern
// of many stars costs no more than the value's length times the pattern's.
bool WildcardMatches(const char* value, const char* pattern)
{
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*value) {
        if (*pattern == '*') {
            star = pattern++;
            resume = value;
        } else if (*pattern && (*pattern == '?' || *pattern == *value)) {
            ++pattern;
            ++value;
        } else if (star) {
            pattern = star + 1;
            value = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

std::string ItemText(DcmItem& item, const DcmTagKey& tag)
{
    OFString text;
    return item.findAndGetOFStringArray(tag, text).good() ? Trimmed(text.c_str()) : std::string();
}

std::string KeyText(ServerField& key)
{
    const void* value = key.Value();
    switch (key.Type()) {
    case FieldString:
    case FieldDate:
    case FieldTime:
    case FieldTimestamp:
        return value ? Trimmed(static_cast<const char*>(value)) : std::string();
    default:
        return std::string();
    }
}

}  // namespace

ScheduledStepKeys::ScheduledStepKeys(QueryDefinition& stepKeys)
{
    // The last valued key of a name wins, as it does for the configuration.
    for (ServerField& key : stepKeys.Keys()) {
        const std::string name = key.Name();
        const std::string text = KeyText(key);
        if (text.empty())
            continue;
        if (name == "Modality")
            modality_ = text;
        else if (name == "ScheduledProcedureStepStartDate")
            date_ = text;
        else if (name == "ScheduledProcedureStepStartTime")
            time_ = text;
        else if (name == "ScheduledProcedureStepStartDateTime")
            dateTime_ = text;
    }
}

bool ScheduledStepKeys::Any() const
{
    return !modality_.empty() || !date_.empty() || !time_.empty() || !dateTime_.empty();
}

bool ScheduledStepKeys::Matches(DcmItem& step) const
{
    const std::string date = ItemText(step, DCM_ScheduledProcedureStepStartDate);
    const std::string time = ItemText(step, DCM_ScheduledProcedureStepStartTime);
    return (modality_.empty() || WildcardMatches(ItemText(step, DCM_Modality).c_str(), modality_.c_str())) &&
           (date_.empty() || InRange(date, date_, RangeVR::Date)) &&
           (time_.empty() || InRange(time, time_, RangeVR::Time)) &&
           (dateTime_.empty() || InRange(date + time, dateTime_, RangeVR::DateTime));
}
