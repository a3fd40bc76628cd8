#include "server/find_sequence.h"

#include "dcmtk/dcmdata/dcerror.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"

OFCondition FindSequence(DcmItem* item, DcmSequenceOfItems& sequence)
{
    if (!item)
        return EC_IllegalParameter;
    DcmSequenceOfItems* found = nullptr;
    // Checks the element's representation: a peer may send the tag as something else.
    OFCondition cond = item->findAndGetSequence(sequence.getTag(), found);
    if (cond.good() && found)
        sequence = *found;
    return cond;
}
