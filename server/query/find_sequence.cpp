#include "server/query/find_sequence.h"

#include "dcmtk/dcmdata/dcerror.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"

OFCondition FindSequence(DcmItem* item, DcmSequenceOfItems& sequence)
{
    if (!item)
        return EC_IllegalParameter;
    DcmSequenceOfItems* found = nullptr;
    // The library checks the VR: a peer's element of another kind is never taken for a sequence.
    const OFCondition cond = item->findAndGetSequence(sequence.getTag(), found);
    if (cond.bad())
        return cond;
    if (!found)
        return EC_TagNotFound;
    sequence = *found;
    return EC_Normal;
}
