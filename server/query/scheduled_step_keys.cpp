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

bool ScheduledStepKeys::Compares(const std::string& keyword)
{
    return keyword == "Modality" || keyword == "ScheduledProcedureStepStartDate" ||
           keyword == "ScheduledProcedureStepStartTime" || keyword == "ScheduledStationAETitle" ||
           keyword == "ScheduledPerformingPhysicianName";
}

bool ScheduledStepKeys::Matches(DcmItem& step) const
{
    const std::string date = ItemText(step, DCM_ScheduledProcedureStepStartDate);
    const std::string time = ItemText(step, DCM_ScheduledProcedureStepStartTime);
    return (modality_.empty() || WildcardMatches(ItemText(step, DCM_Modality), modality_)) &&
           (stationAETitle_.empty() || StationMatches(ItemText(step, DCM_ScheduledStationAETitle), stationAETitle_)) &&
           (performingPhysician_.empty() ||
            PersonNameMatches(ItemText(step, DCM_ScheduledPerformingPhysicianName), performingPhysician_)) &&
           (date_.empty() || InRange(date, date_, RangeVR::Date)) &&
           (time_.empty() || InRange(time, time_, RangeVR::Time)) &&
           // Without a date the step has no start date-time: its time alone would read as a year.
           (dateTime_.empty() || InRange(date.empty() ? std::string() : date + time, dateTime_, RangeVR::DateTime));
}
