/*
 * Builds the toolkit's own error conditions, one carrying a printed DIMSE response with optional
 * status detail, one naming a SOP class that the peer did not accept.
 */
#include "toolkit/network/dimse_conditions.h"

#include <sstream>

#include "dcmtk/dcmdata/dcdatset.h"

OFCondition MakeDimseFailedCondition(const T_DIMSE_Message& response, DcmDataset* statusDetail)
{
    std::ostringstream text;
    OFString printed;
    // The printer takes a non-const message; it only reads it.
    T_DIMSE_Message copy = response;
    text << "DIMSE Command Failed" << std::endl << DIMSE_dumpMessage(printed, copy, DIMSE_INCOMING).c_str();
    if (statusDetail) {
        text << std::endl << "Status Detail:" << std::endl;
        statusDetail->print(text);
    }
    return makeOFCondition(kToolkitConditionModule, kDimseCommandFailedCode, OF_error, text.str().c_str());
}

OFCondition MakeSopClassNotNegotiatedCondition(const char* sopClassUID)
{
    std::string text = "SOP Class not negotiated, not proposed or not accepted. SOP CLASS UIS is: ";
    // A null UID ends the text right after its label, so a null pointer is never read.
    text += sopClassUID ? sopClassUID : "";
    return makeOFCondition(kToolkitConditionModule, kSopClassNotNegotiatedCode, OF_error, text.c_str());
}
