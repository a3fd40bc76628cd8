#include "server/query/scheduled_step_keys.h"

#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "server/query/person_name_match.h"
#include "server/query/server_query_definition.h"
#include "server/query/wildcard_match.h"
#include "toolkit/values/blanks.h"
#include "toolkit/values/range_key.h"
#include "toolkit/values/value_list.h"

namespace {

// A single value or a range "from-to", "from-", "-to" of the key holds the value's first instant.
bool InRange(const std::string& value, const std::string& text, RangeVR vr)
{
    RangeKey key;
    RangeKey at;
    return ReadRangeKey(value, vr, at) && ReadRangeKey(text, vr, key) && (key.first.empty() || at.first >= key.first) &&
           (key.last.empty() || at.first <= key.last);
}

std::string ItemText(DcmItem& item, const DcmTagKey& tag)
{
    OFString text;
    return item.findAndGetOFStringArray(tag, text).good() ? WithoutBlanksAround(text.c_str()) : std::string();
}

std::string KeyText(ServerField& key)
{
    const void* value = key.Value();
    switch (key.Type()) {
    case FieldString:
    case FieldDate:
    case FieldTime:
    case FieldTimestamp:
        return value ? WithoutBlanksAround(static_cast<const char*>(value)) : std::string();
    default:
        return std::string();
    }
}

bool ModalityMatches(const std::string& modality, const std::string& key) { return WildcardMatches(modality, key); }

bool DateMatches(const std::string& date, const std::string& key) { return InRange(date, key, RangeVR::Date); }

bool TimeMatches(const std::string& time, const std::string& key) { return InRange(time, key, RangeVR::Time); }

bool DateTimeMatches(const std::string& dateTime, const std::string& key)
{
    return InRange(dateTime, key, RangeVR::DateTime);
}

// A station may have several AE titles and a query may name several: any of the key's matches any of
// the step's, exactly but for the wildcards. "*" alone matches a step without one too.
bool StationMatches(const std::string& titles, const std::string& key)
{
    std::vector<std::string> stepTitles = ListValues(titles, EmptyValues::Dropped);
    if (stepTitles.empty())
        stepTitles.emplace_back();
    for (const std::string& wanted : ListValues(key, EmptyValues::Dropped))
        for (const std::string& title : stepTitles)
            if (WildcardMatches(title, wanted))
                return true;
    return false;
}

// The start date-time is no attribute of the step: it is read from the step's start date and time.
std::string StartDateTime(DcmItem& step)
{
    const std::string date = ItemText(step, DCM_ScheduledProcedureStepStartDate);
    // Without a date the step has no start date-time: its time alone would read as a year.
    return date.empty() ? std::string() : date + ItemText(step, DCM_ScheduledProcedureStepStartTime);
}

// A step key: the query key's keyword, the step attribute of the same keyword it compares (none for the
// start date-time), and how.
struct StepKey {
    const char* keyword;
    bool ownAttribute;
    DcmTagKey tag;
    bool (*matches)(const std::string& stepValue, const std::string& key);
};

const StepKey kStepKeys[] = {
    {"Modality", true, DCM_Modality, ModalityMatches},
    {"ScheduledProcedureStepStartDate", true, DCM_ScheduledProcedureStepStartDate, DateMatches},
    {"ScheduledProcedureStepStartTime", true, DCM_ScheduledProcedureStepStartTime, TimeMatches},
    {"ScheduledProcedureStepStartDateTime", false, DcmTagKey(), DateTimeMatches},
    {"ScheduledStationAETitle", true, DCM_ScheduledStationAETitle, StationMatches},
    {"ScheduledPerformingPhysicianName", true, DCM_ScheduledPerformingPhysicianName, PersonNameMatches},
};

const size_t kStepKeyCount = sizeof kStepKeys / sizeof kStepKeys[0];

std::string StepValue(DcmItem& step, const StepKey& key)
{
    return key.ownAttribute ? ItemText(step, key.tag) : StartDateTime(step);
}

}  // namespace

ScheduledStepKeys::ScheduledStepKeys(QueryDefinition& stepKeys) : values_(kStepKeyCount)
{
    // The last valued key of a name wins, as it does for the configuration.
    for (ServerField& key : stepKeys.Keys()) {
        const std::string name = key.Name();
        const std::string text = KeyText(key);
        if (text.empty())
            continue;
        for (size_t i = 0; i < kStepKeyCount; ++i)
            if (name == kStepKeys[i].keyword)
                values_[i] = text;
    }
}

bool ScheduledStepKeys::Any() const
{
    for (const std::string& value : values_)
        if (!value.empty())
            return true;
    return false;
}

bool ScheduledStepKeys::Compares(const std::string& keyword)
{
    for (const StepKey& key : kStepKeys)
        if (key.ownAttribute && keyword == key.keyword)
            return true;
    return false;
}

bool ScheduledStepKeys::Matches(DcmItem& step) const
{
    for (size_t i = 0; i < kStepKeyCount; ++i)
        if (!values_[i].empty() && !kStepKeys[i].matches(StepValue(step, kStepKeys[i]), values_[i]))
            return false;
    return true;
}
