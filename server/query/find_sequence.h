#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/ofstd/ofcond.h"

class DcmItem;
class DcmSequenceOfItems;

// Copies the item's own element with the sequence's tag (nested items are not searched) into `sequence`.
// Fails, leaving `sequence` as it was, when the item is null or the element is missing or no sequence
// (anything under that tag that is not a sequence gives EC_InvalidVR).
OFCondition FindSequence(DcmItem* item, DcmSequenceOfItems& sequence);
