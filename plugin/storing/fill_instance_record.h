#pragma once

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>

#include "plugin/storing/instance_record.h"

// Fills the attribute fields of the record from the top level of the data set (no search into
// sequences), texts in UTF-8. With the site option, also the two site values from private tags.
void FillInstanceRecord(InstanceRecord& record, DcmDataset& dataset, bool siteOption);
