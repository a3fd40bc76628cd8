#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/ofstd/ofcond.h"

class DcmItem;
class DcmSequenceOfItems;

// Looks for the sequence's tag in the item itself (not in nested items) and copies what it finds
// into `sequence`. Anything under that tag that is not a sequence gives EC_InvalidVR and leaves
// `sequence` as it was.
OFCondition FindSequence(DcmItem& item, DcmSequenceOfItems& sequence);
