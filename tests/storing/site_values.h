#pragma once

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>

namespace storingtest {

// Appends item to the sequence of the parent, made when it is not there.
void InsertItem(DcmItem& parent, const DcmTagKey& sequence, DcmItem* item);

// The private sequences the site values are read from: (7FE1,1001)[0].(7FE1,1073)[n].(7FE1,1075)[7].(7FE1,1057)
// holds first for n = 0 and second for n = 1; a null value leaves that element out.
void AddSiteValues(DcmDataset& dataset, const char* first, const char* second);

}  // namespace storingtest
