/*
 * Reads Specific Character Set as one "\"-joined text, keeping empty values so that "\ISO 2022 IR
 * 87" keeps its empty value 1.
 */
#include "toolkit/values/specific_character_set.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "toolkit/values/value_list.h"

std::string SpecificCharacterSetOf(DcmItem& item)
{
    OFString raw;
    // An absent element, or one the lookup fails on, reads as no character set; OFFalse keeps the
    // search out of nested items.
    if (item.findAndGetOFStringArray(DCM_SpecificCharacterSet, raw, OFFalse).bad())
        return std::string();
    std::string joined;
    bool anyValue = false;
    bool first = true;
    for (const std::string& value : ListValues(std::string(raw.c_str(), raw.length()), EmptyValues::Kept)) {
        joined += (first ? "" : "\\") + value;
        anyValue = anyValue || !value.empty();
        first = false;
    }
    // Values that are all empty count as no character set at all.
    return anyValue ? joined : std::string();
}
