/*
 * Builds the private nested sequences that hold the site values for tests, together with a helper
 * that appends an item to a sequence. The sequence is created on first use.
 */
#include "site_values.h"

#include <dcmtk/dcmdata/dcsequen.h>

namespace storingtest {

// Reuses the sequence if the parent already has one; otherwise it creates one and inserts it. The
// appended item is handed to the sequence.
void InsertItem(DcmItem& parent, const DcmTagKey& sequence, DcmItem* item)
{
    DcmSequenceOfItems* seq = nullptr;
    if (parent.findAndGetSequence(sequence, seq).bad() || !seq) {
        seq = new DcmSequenceOfItems(DcmTag(sequence, EVR_SQ));
        parent.insert(seq);
    }
    seq->append(item);
}

void AddSiteValues(DcmDataset& dataset, const char* first, const char* second)
{
    DcmItem* top = new DcmItem();
    const char* values[] = {first, second};
    for (const char* value : values) {
        DcmItem* middle = new DcmItem();
        // Each middle item gets eight leaves, and only index 7 holds the value. A null value still
        // adds all eight leaves, so the positions stay the same.
        for (int i = 0; i < 8; ++i) {
            DcmItem* leaf = new DcmItem();
            if (i == 7 && value)
                leaf->putAndInsertString(DcmTag(0x7FE1, 0x1057, EVR_LO), value);
            InsertItem(*middle, DcmTagKey(0x7FE1, 0x1075), leaf);
        }
        InsertItem(*top, DcmTagKey(0x7FE1, 0x1073), middle);
    }
    InsertItem(dataset, DcmTagKey(0x7FE1, 0x1001), top);
}

}  // namespace storingtest
