/*
 * Wraps DCMTK's association and DIMSE calls in a requester that owns one network and at most one
 * association. Connect must succeed before Echo, Store, ReceiveCommand or Release, which all work
 * on the association it made. Release and the destructor destroy that association, and the
 * destructor aborts it first if it is still open.
 */
#include "test_requester.h"

#include <cstring>
#include <memory>

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/ofstd/ofstd.h"

TestRequester::TestRequester() : network_(nullptr), association_(nullptr)
{
    // Zeroed so that Rejection reads zeros when no rejection has happened.
    std::memset(&rejection_, 0, sizeof rejection_);
    // Port 0 because this side never accepts; 5 is the connect timeout in seconds.
    ASC_initializeNetwork(NET_REQUESTOR, 0, 5, &network_);
}

TestRequester::~TestRequester()
{
    if (association_) {
        ASC_abortAssociation(association_);
        ASC_destroyAssociation(&association_);
    }
    if (network_)
        ASC_dropNetwork(&network_);
}

OFCondition TestRequester::Connect(unsigned short port, const std::vector<ProposedContext>& contexts,
                                   const std::string& applicationContext)
{
    T_ASC_Parameters* params = nullptr;
    OFCondition cond = ASC_createAssociationParameters(&params, ASC_DEFAULTMAXPDU);
    if (cond.bad())
        return cond;
    // The calling title is REQUESTER and the called title is CORVANE, the default aeTitle of
    // AcceptorOptions.
    ASC_setAPTitles(params, "REQUESTER", "CORVANE", nullptr);
    // Overwrites the standard context set by the parameter defaults, so a foreign application
    // context can be proposed.
    OFStandard::strlcpy(params->DULparams.applicationContextName, applicationContext.c_str(),
                        sizeof params->DULparams.applicationContextName);
    const std::string peer = "127.0.0.1:" + std::to_string(port);
    ASC_setPresentationAddresses(params, "localhost", peer.c_str());
    // Context IDs must be odd: the proposals get 1, 3, 5 in order, so the third context carries 5.
    T_ASC_PresentationContextID id = 1;
    for (const ProposedContext& context : contexts) {
        std::vector<const char*> syntaxes;
        for (const std::string& syntax : context.transferSyntaxes)
            syntaxes.push_back(syntax.c_str());
        ASC_addPresentationContext(params, id, context.abstractSyntax.c_str(), syntaxes.data(),
                                   static_cast<int>(syntaxes.size()), context.role);
        id += 2;
    }
    cond = ASC_requestAssociation(network_, params, &association_);
    // Reject reasons are copied only on a rejection; any other failure leaves rejection_ as it
    // was.
    if (cond == DUL_ASSOCIATIONREJECTED)
        ASC_getRejectParameters(params, &rejection_);
    // On failure, either the association made by the request is destroyed or, when none was made,
    // the parameters alone are freed; on success association_ keeps them.
    if (cond.bad() && association_) {
        ASC_destroyAssociation(&association_);
    } else if (cond.bad()) {
        ASC_destroyAssociationParameters(&params);
    }
    return cond;
}

OFCondition TestRequester::Echo(DIC_US* status)
{
    DcmDataset* detail = nullptr;
    // Each request takes the association's next message ID and advances it.
    OFCondition cond = DIMSE_echoUser(association_, association_->nextMsgID++, DIMSE_NONBLOCKING, 5, status, &detail);
    delete detail;
    return cond;
}

OFCondition TestRequester::Store(const std::string& file, DIC_US* status)
{
    DcmFileFormat format;
    OFCondition cond = format.loadFile(file.c_str());
    if (cond.bad())
        return cond;
    OFString sopClass, sopInstance;
    format.getDataset()->findAndGetOFString(DCM_SOPClassUID, sopClass);
    format.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, sopInstance);
    // A zero ID means no context was accepted for the file's SOP class, and nothing is sent.
    T_ASC_PresentationContextID id = ASC_findAcceptedPresentationContextID(association_, sopClass.c_str());
    if (id == 0)
        return DIMSE_NOVALIDPRESENTATIONCONTEXTID;
    T_DIMSE_C_StoreRQ request;
    std::memset(&request, 0, sizeof request);
    request.MessageID = association_->nextMsgID++;
    OFStandard::strlcpy(request.AffectedSOPClassUID, sopClass.c_str(), sizeof request.AffectedSOPClassUID);
    OFStandard::strlcpy(request.AffectedSOPInstanceUID, sopInstance.c_str(), sizeof request.AffectedSOPInstanceUID);
    request.DataSetType = DIMSE_DATASET_PRESENT;
    request.Priority = DIMSE_PRIORITY_MEDIUM;
    T_DIMSE_C_StoreRSP response;
    std::memset(&response, 0, sizeof response);
    DcmDataset* detail = nullptr;
    cond = DIMSE_storeUser(association_, id, &request, nullptr, format.getDataset(), nullptr, nullptr,
                           DIMSE_NONBLOCKING, 5, &response, &detail);
    delete detail;
    *status = response.DimseStatus;
    return cond;
}

OFCondition TestRequester::ReceiveCommand(int timeout, T_DIMSE_Message* message, DcmDataset** statusDetail)
{
    T_ASC_PresentationContextID id = 0;
    // The context ID the command came on is not passed back to the caller.
    return DIMSE_receiveCommand(association_, DIMSE_NONBLOCKING, timeout, &id, message, statusDetail);
}

OFCondition TestRequester::Release()
{
    // The association is destroyed whatever the release result, which leaves association_ null so
    // the destructor does not abort it.
    OFCondition cond = ASC_releaseAssociation(association_);
    ASC_destroyAssociation(&association_);
    return cond;
}
