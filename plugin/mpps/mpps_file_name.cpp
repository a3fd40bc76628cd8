/*
 * Works out where an MPPS file goes below the storage folder: a YYYY/MM/DD day folder taken from a
 * DA value, then the first lettered name in it that no entry uses yet.
 */
#include "plugin/mpps/mpps_file_name.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include <dcmtk/dcmdata/dcvrda.h>
#include <dcmtk/ofstd/ofdate.h>

void MakeDateFolder(const OFString& date, std::string& folder)
{
    OFDate day;
    // A missing or unreadable date falls back to the current day, so the folder always names a
    // real day.
    if (date.empty() || DcmDate::getOFDateFromString(date, day, OFTrue).bad())
        day = OFDate::getCurrentDate();
    char text[32];
    // Zero-padded fields: year 7, month 3, day 5 give "0007/03/05".
    std::snprintf(text, sizeof text, "%04u/%02u/%02u", day.getYear(), day.getMonth(), day.getDay());
    folder = text;
}

bool MakeUniqueFileName(const std::string& storagePath, std::string& relativeName)
{
    // Letters are tried from A up, so with "MPPS/d/1.2" and only "1.2A.dcm" present the name
    // becomes "MPPS/d/1.2B.dcm".
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const std::string name = relativeName + letter + ".dcm";
        std::error_code error;
        // A name whose status can't be read counts as free; the move that never replaces settles it.
        if (!std::filesystem::exists(std::filesystem::symlink_status(storagePath + "/" + name, error))) {
            relativeName = name;
            return true;
        }
    }
    return false;
}
