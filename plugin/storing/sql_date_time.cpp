#include "plugin/storing/sql_date_time.h"

#include <cmath>
#include <cstdio>

#include <dcmtk/dcmdata/dcvrda.h>
#include <dcmtk/dcmdata/dcvrtm.h>

namespace {

// Microseconds of the seconds' fraction, all a DICOM time holds, rounded and kept below a whole second.
int Microseconds(const OFTime& time)
{
    const double fraction = time.getSecond() - time.getIntSecond();
    const long us = std::lround(fraction * 1000000.0);
    return static_cast<int>(us > 999999 ? 999999 : (us < 0 ? 0 : us));
}

// The element's whole value when it is present at the top level and not empty.
bool TopLevelValue(DcmItem& dataset, const DcmTagKey& tag, OFString& value)
{
    return dataset.findAndGetOFStringArray(tag, value, OFFalse).good() && !value.empty();
}

}  // namespace

std::string FormatSqlDateTime(const OFDate* date, const OFTime* time)
{
    char text[40];
    if (date && time) {
        std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%06d", date->getYear(), date->getMonth(),
                      date->getDay(), time->getHour(), time->getMinute(), time->getIntSecond(), Microseconds(*time));
    } else if (date) {
        std::snprintf(text, sizeof text, "%04u-%02u-%02u", date->getYear(), date->getMonth(), date->getDay());
    } else if (time) {
        std::snprintf(text, sizeof text, "%02u:%02u:%02u.%06d", time->getHour(), time->getMinute(),
                      time->getIntSecond(), Microseconds(*time));
    } else {
        return std::string();
    }
    return text;
}

std::string DateElementToSql(const DcmTagKey& tag, DcmItem& dataset)
{
    OFString value;
    OFDate date;
    // A value that is not a date is NULL: a strict server refuses a made-up one after the file moved.
    if (!TopLevelValue(dataset, tag, value) || DcmDate::getOFDateFromString(value, date, OFTrue).bad())
        return std::string();
    return FormatSqlDateTime(&date, nullptr);
}

std::string DateTimeElementsToSql(const DcmTagKey& dateTag, const DcmTagKey& timeTag, DcmItem& dataset)
{
    OFString value;
    OFDate date;
    if (!TopLevelValue(dataset, dateTag, value) || DcmDate::getOFDateFromString(value, date, OFTrue).bad())
        return std::string();
    OFTime time;
    if (TopLevelValue(dataset, timeTag, value) && DcmTime::getOFTimeFromString(value, time, OFTrue).good())
        return FormatSqlDateTime(&date, &time);
    return FormatSqlDateTime(&date, nullptr);
}
