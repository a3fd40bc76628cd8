/*
 * Copies six text attributes of one Scheduled Step Attributes item into an MppsSpsItem, converting
 * each of them to UTF-8 with the caller's converter.
 */
#include "plugin/mpps/mpps_sps_item.h"

#include <dcmtk/dcmdata/dcdeftag.h>

#include "plugin/storing/dataset_text.h"

namespace {

std::string ItemText(DcmItem& item, const DcmTagKey& tag, DatasetText& text)
{
    OFString value;
    // An absent or unreadable attribute gives empty text; the search stays within this item and
    // does not look into nested sequences.
    if (item.findAndGetOFStringArray(tag, value, OFFalse).bad())
        return std::string();
    // The tag's dictionary name is passed to the converter along with the raw value.
    return text.ToUtf8(std::string(value.c_str(), value.length()), DcmTag(tag).getTagName());
}

}  // namespace

MppsSpsItem FillMppsSpsItem(DcmItem* item, DatasetText& text)
{
    MppsSpsItem sps;
    // A null item still yields an MppsSpsItem, with every field empty.
    if (!item)
        return sps;
    sps.studyInstanceUID = ItemText(*item, DCM_StudyInstanceUID, text);
    sps.accessionNumber = ItemText(*item, DCM_AccessionNumber, text);
    sps.requestedProcedureID = ItemText(*item, DCM_RequestedProcedureID, text);
    sps.requestedProcedureDescription = ItemText(*item, DCM_RequestedProcedureDescription, text);
    sps.spsID = ItemText(*item, DCM_ScheduledProcedureStepID, text);
    sps.spsDescription = ItemText(*item, DCM_ScheduledProcedureStepDescription, text);
    return sps;
}
