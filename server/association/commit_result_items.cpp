/*
 * Turns one result sequence of a storage-commitment event report into CommitResultItem values.
 * Each item gives its referenced SOP class and instance UIDs and, when asked for, its failure
 * reason.
 */
#include "server/association/commit_result_items.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "server/query/find_sequence.h"
#include "toolkit/log/logger.h"

namespace {

std::string ReadUid(DcmItem& item, const DcmTagKey& tag)
{
    OFString value;
    if (item.findAndGetOFString(tag, value).bad())
        return std::string();
    return value.c_str();
}

}  // namespace

bool ReadCommitResultItems(DcmItem& eventInformation, const DcmTagKey& sequenceTag, bool withReason,
                           std::vector<CommitResultItem>& items)
{
    // Cleared first, so the vector holds only this call's items, even when false is returned.
    items.clear();
    DcmSequenceOfItems sequence(sequenceTag);
    const OFCondition cond = FindSequence(&eventInformation, sequence);
    // An absent tag ends the call early with true and an empty vector.
    if (cond == EC_TagNotFound)
        return true;
    if (cond.bad()) {
        TK_LOG_WARNING("Storage commitment result: " << DcmTag(sequenceTag).getTagName() << " is not a sequence");
        return false;
    }
    for (unsigned long i = 0; i < sequence.card(); ++i) {
        DcmItem* item = sequence.getItem(i);
        // A null item is skipped rather than added with empty fields.
        if (!item)
            continue;
        CommitResultItem result;
        result.sopClassUID = ReadUid(*item, DCM_ReferencedSOPClassUID);
        result.sopInstanceUID = ReadUid(*item, DCM_ReferencedSOPInstanceUID);
        // The reason is set only when withReason is true and the item's value reads as a Uint16.
        Uint16 reason = 0;
        if (withReason && item->findAndGetUint16(DCM_FailureReason, reason).good())
            result.failureReason = reason;
        items.push_back(result);
    }
    return true;
}
