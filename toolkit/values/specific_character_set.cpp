#include "toolkit/values/specific_character_set.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"

std::string SpecificCharacterSetOf(DcmItem& item)
{
    OFString raw;
    if (item.findAndGetOFStringArray(DCM_SpecificCharacterSet, raw, OFFalse).bad())
        return std::string();
    const std::string whole(raw.c_str(), raw.length());
    std::string joined;
    bool anyValue = false;
    size_t start = 0;
    for (;;) {
        const size_t end = std::min(whole.find('\\', start), whole.size());
        const size_t first = whole.find_first_not_of(' ', start);
        std::string value;
        if (first != std::string::npos && first < end)
            value = whole.substr(first, whole.find_last_not_of(' ', end - 1) + 1 - first);
        anyValue = anyValue || !value.empty();
        joined += (start ? "\\" : "") + value;
        if (end == whole.size())
            break;
        start = end + 1;
    }
    return anyValue ? joined : std::string();
}
