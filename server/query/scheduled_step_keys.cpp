#include "server/query/scheduled_step_keys.h"

#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "server/query/person_name_match.h"
#include "server/query/server_query_definition.h"
#include "server/query/wildcard_match.h"
#include "toolkit/query/time_bounds.h"

namespace {

// The first and last instant a value stands for, as texts that compare in time order.
using BoundsReader = bool (*)(const std::string& text, std::string& first, std::string& last);

std::string Trimmed(const std::string& text)
{
    const size_t begin = text.find_first_not_of(' ');
    return begin == std::string::npos ? std::string() : text.substr(begin, text.find_last_not_of(' ') + 1 - begin);
}

// YYYYMMDD, or the retired YYYY.MM.DD.
bool ReadDateBounds(const std::string& text, std::string& first, std::string& last)
{
    std::string digits;
    for (char c : Trimmed(text)) {
        if (c == '.')
            continue;
        if (c < '0' || c > '9')
            return false;
        digits += c;
    }
    if (digits.size() != 8)
        return false;
    first = last = digits;
    return true;
}

// A date with an optional time after it; a date-time without a time is the whole day.
bool ReadDateTimeBounds(const std::string& text, std::string& first, std::string& last)
{
    const std::string trimmed = Trimmed(text);
    std::string dateFirst, dateLast, timeFirst = "000000", timeLast = "235959.999999";
    if (!ReadDateBounds(trimmed.substr(0, 8), dateFirst, dateLast) ||
        (trimmed.size() > 8 && !ReadTimeBounds(trimmed.substr(8), timeFirst, timeLast)))
        return false;
    first = dateFirst + timeFirst;
    last = dateLast + timeLast;
    return true;
}

// A single value or a range "from-to", "from-", "-to" of the key holds the value's first instant.
bool InRange(const std::string& value, const std::string& key, BoundsReader read)
{
    std::string at, unused, from, to;
    if (!read(value, at, unused))
        return false;
    const size_t dash = key.find('-');
    if (dash == std::string::npos) {
        if (!read(key, from, to))
            return false;
    } else {
        const std::string low = Trimmed(key.substr(0, dash));
        const std::string high = Trimmed(key.substr(dash + 1));
        if ((!low.empty() && !read(low, from, unused)) || (!high.empty() && !read(high, unused, to)))
            return false;
    }
    return (from.empty() || at >= from) && (to.empty() || at <= to);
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

// The values of a list, each without its padding; empty ones are none.
std::vector<std::string> Values(const std::string& list)
{
    std::vector<std::string> values;
    size_t start = 0;
    for (size_t end; start <= list.size(); start = end + 1) {
        end = list.find('\\', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string value = Trimmed(list.substr(start, end - start));
        if (!value.empty())
            values.push_back(value);
    }
    return values;
}

// A station may have several AE titles and a query may name several: any of the key's matches any of
// the step's, exactly but for the wildcards. "*" alone matches a step without one too.
bool StationMatches(const std::string& titles, const std::string& key)
{
    std::vector<std::string> stepTitles = Values(titles);
    if (stepTitles.empty())
        stepTitles.emplace_back();
    for (const std::string& wanted : Values(key))
        for (const std::string& title : stepTitles)
            if (WildcardMatches(title, wanted))
                return true;
    return false;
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
        else if (name == "ScheduledStationAETitle")
            stationAETitle_ = text;
        else if (name == "ScheduledPerformingPhysicianName")
            performingPhysician_ = text;
    }
}

bool ScheduledStepKeys::Any() const
{
    return !modality_.empty() || !date_.empty() || !time_.empty() || !dateTime_.empty() || !stationAETitle_.empty() ||
           !performingPhysician_.empty();
}

bool ScheduledStepKeys::Matches(DcmItem& step) const
{
    const std::string date = ItemText(step, DCM_ScheduledProcedureStepStartDate);
    const std::string time = ItemText(step, DCM_ScheduledProcedureStepStartTime);
    return (modality_.empty() || WildcardMatches(ItemText(step, DCM_Modality), modality_)) &&
           (stationAETitle_.empty() || StationMatches(ItemText(step, DCM_ScheduledStationAETitle), stationAETitle_)) &&
           (performingPhysician_.empty() ||
            PersonNameMatches(ItemText(step, DCM_ScheduledPerformingPhysicianName), performingPhysician_)) &&
           (date_.empty() || InRange(date, date_, ReadDateBounds)) &&
           (time_.empty() || InRange(time, time_, ReadTimeBounds)) &&
           (dateTime_.empty() || InRange(date + time, dateTime_, ReadDateTimeBounds));
}
