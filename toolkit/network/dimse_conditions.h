#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmnet/dimse.h"
#include "dcmtk/ofstd/ofcond.h"

class DcmDataset;

// The toolkit's own conditions (module 1024), left as an association's last condition by its user operations.
const unsigned short kToolkitConditionModule = 1024;
const unsigned short kDimseCommandFailedCode = 0;
const unsigned short kSopClassNotNegotiatedCode = 1;

// "DIMSE Command Failed" with the response printed, and its status detail when one is given.
OFCondition MakeDimseFailedCondition(const T_DIMSE_Message& response, DcmDataset* statusDetail);

// A request for a class that the peer did not accept.
OFCondition MakeSopClassNotNegotiatedCondition(const char* sopClassUID);
