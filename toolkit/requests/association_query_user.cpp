/*
 * Sends user-side DIMSE requests (C-ECHO, C-FIND and C-MOVE) over the association Association<T>
 * already holds. Find and Move look up the accepted context for the SOP class through QueryContext
 * and fill the request with FillQueryRequest. They then hand static callbacks to the library,
 * which reach the association again through a stack CallbackInfo. When OnFindResponse or
 * OnMoveResponse answers false, the callback sends a C-CANCEL. For a C-MOVE with a handler,
 * MoveSubOperationCallback accepts the incoming sub-association, serves it, and aborts it after
 * dimseTimeout_ seconds of silence; outcomes go to lastCondition_.
 */
#include "toolkit/association/association.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/ofstd/ofstd.h"
#include "toolkit/association/callback_records.h"
#include "toolkit/network/conditions.h"
#include "toolkit/network/dimse_conditions.h"
#include "toolkit/log/logger.h"
#include "toolkit/requests/move_sub_operation_handler.h"
#include "toolkit/log/verbose.h"
#include "toolkit/log/verbose_dump.h"

namespace {

// The accepted context for a C-FIND or C-MOVE of the class; 0, and a verbose line, when there is none.
T_ASC_PresentationContextID QueryContext(T_ASC_Association* association, const char* sopClassUID, const char* verb)
{
    // The short-circuit keeps a null association or UID away from the library; 0 stands for "no
    // context", since accepted context IDs are odd and so never 0.
    const T_ASC_PresentationContextID context =
        association && sopClassUID ? ASC_findAcceptedPresentationContextID(association, sopClassUID) : 0;
    // The missing context is logged only when toolkit verbosity is on; the caller still gets 0
    // either way.
    if (!context && GetToolkitVerbose())
        TK_LOG_NAMED(LOG_ERROR, LOG_INFO,
                     verb << " SOP Class Not Negotiated: " << (sopClassUID ? sopClassUID : "") << "\n");
    return context;
}

template <class Request>
void FillQueryRequest(Request& request, DIC_US messageID, const char* sopClassUID)
{
    // Zeroing clears every field this helper does not set, so no stale stack bytes go out in the
    // command.
    std::memset(&request, 0, sizeof request);
    request.MessageID = messageID;
    // strlcpy cuts the UID to the field size and always terminates it.
    OFStandard::strlcpy(request.AffectedSOPClassUID, sopClassUID, sizeof request.AffectedSOPClassUID);
    request.Priority = DIMSE_PRIORITY_MEDIUM;
    // Tells the library an identifier dataset follows the command.
    request.DataSetType = DIMSE_DATASET_PRESENT;
}

// What the library hands back to Association::MoveSubOperationCallback while a C-MOVE runs.
template <class T>
struct MoveSubOperationContext {
    Association<T>* association;       // the handler as an association: holds the accepted sub-association
    MoveSubOperationHandler* handler;  // the same object, through the interface that accepts and serves
    int timeout;                       // bounds the wait for the sub-association's request, and its silence
    // When the sub-association was last heard from or accepted; MoveSubOperationCallback measures
    // silence from here against timeout.
    std::chrono::steady_clock::time_point lastHeard;
};

}  // namespace

template <class T>
bool Association<T>::Echo()
{
    if (!association_) {
        // The library would follow the null association.
        lastCondition_ = DIMSE_ILLEGALASSOCIATION;
        return false;
    }
    DIC_US status = 0;
    DcmDataset* rawStatusDetail = nullptr;
    const OFCondition cond =
        DIMSE_echoUser(association_, NextMessageID(), DIMSE_NONBLOCKING, dimseTimeout_, &status, &rawStatusDetail);
    // Takes ownership of the library-allocated status detail so it is freed on return; it is not
    // otherwise used.
    std::unique_ptr<DcmDataset> statusDetail(rawStatusDetail);
    IsFailure(cond);
    lastCondition_ = cond;
    // Only the condition decides the result; the echo status value itself is not examined.
    return cond.good();
}

template <class T>
bool Association<T>::Find(DcmDataset* identifier, const char* sopClassUID)
{
    if (VerboseDumps())
        TK_LOG_INFO("\nC-FIND Identifier: " << PrintDataset(identifier));

    // The ID is taken before the context check, so a failed lookup still uses up one message ID.
    const DIC_US messageID = NextMessageID();
    const T_ASC_PresentationContextID context = QueryContext(association_, sopClassUID, "Find");
    if (!context) {
        lastCondition_ = DIMSE_NOVALIDPRESENTATIONCONTEXTID;
        return false;
    }

    T_DIMSE_C_FindRQ request;
    FillQueryRequest(request, messageID, sopClassUID);

    // Gives the static callback the association and the context, which it needs to send a cancel
    // on the same context.
    CallbackInfo<T> callbackInfo(this);
    callbackInfo.presentationContextID = context;
    int responseCount = 0;
    T_DIMSE_C_FindRSP response;
    std::memset(&response, 0, sizeof response);
    DcmDataset* rawStatusDetail = nullptr;
    const OFCondition cond =
        DIMSE_findUser(association_, context, &request, identifier, responseCount, FindUserCallback, &callbackInfo,
                       DIMSE_NONBLOCKING, dimseTimeout_, &response, &rawStatusDetail);
    std::unique_ptr<DcmDataset> statusDetail(rawStatusDetail);
    // On success lastCondition_ is left as it was; only failures overwrite it.
    if (IsFailure(cond)) {
        lastCondition_ = cond;
        return false;
    }
    return true;
}

template <class T>
void Association<T>::FindUserCallback(void* callbackData, T_DIMSE_C_FindRQ* request, int responseCount,
                                      T_DIMSE_C_FindRSP* response, DcmDataset* responseIdentifier)
{
    // callbackData is the CallbackInfo that Find put on its stack, alive for the whole
    // DIMSE_findUser call.
    auto* info = static_cast<CallbackInfo<T>*>(callbackData);
    if (VerboseDumps())
        TK_LOG_INFO("\nC-FIND Response Data Set:\n" << PrintDataset(responseIdentifier));
    // True from OnFindResponse lets the query go on; false asks the peer to stop.
    if (info->association->OnFindResponse(response->DimseStatus, responseIdentifier))
        return;
    if (VerboseDumps())
        TK_LOG_INFO("C-FIND Cancelled (by us)\n");
    // The cancel refers to the original request's message ID, which is how the peer matches it to
    // the running find.
    IsFailure(DIMSE_sendCancelRequest(info->association->association_, info->presentationContextID,
                                      request->MessageID));
}

template <class T>
bool Association<T>::Move(const char* moveDestination, DcmDataset* identifier, const char* sopClassUID)
{
    // Without a handler no sub-association is accepted, so the peer must send its instances
    // elsewhere.
    return Move(moveDestination, identifier, nullptr, 0, sopClassUID);
}

template <class T>
bool Association<T>::Move(const char* moveDestination, DcmDataset* identifier, Association<T>* subOperationHandler,
                          Uint16, const char* sopClassUID)
{
    MoveSubOperationHandler* handler = nullptr;
    if (subOperationHandler) {
        // The handler must be an Association<T> that also implements MoveSubOperationHandler; any
        // other kind is refused before anything is sent.
        handler = dynamic_cast<MoveSubOperationHandler*>(subOperationHandler);
        if (!handler) {
            TK_LOG_ERROR("C-MOVE not sent: the sub-operation handler cannot accept sub-associations");
            lastCondition_ = EC_IllegalCall;
            return false;
        }
    }

    const DIC_US messageID = NextMessageID();
    const T_ASC_PresentationContextID context = QueryContext(association_, sopClassUID, "Move");
    if (!context) {
        lastCondition_ = DIMSE_NOVALIDPRESENTATIONCONTEXTID;
        return false;
    }

    T_DIMSE_C_MoveRQ request;
    FillQueryRequest(request, messageID, sopClassUID);
    // A null destination is sent as an empty string rather than followed.
    OFStandard::strlcpy(request.MoveDestination, moveDestination ? moveDestination : "",
                        sizeof request.MoveDestination);

    if (VerboseDumps())
        TK_LOG_INFO("\nC-MOVE Identifier: " << PrintDataset(identifier));

    CallbackInfo<T> callbackInfo(this);
    callbackInfo.presentationContextID = context;
    // Lives on this stack frame for the whole DIMSE_moveUser call; lastHeard starts at the request
    // time.
    MoveSubOperationContext<T> subOperations{subOperationHandler, handler, dimseTimeout_,
                                             std::chrono::steady_clock::now()};
    // Without a handler nobody takes the sub-association: a network with a connection waiting would keep the
    // library polling it instead of reading our responses.
    T_ASC_Network* network = handler ? network_.get() : nullptr;

    T_DIMSE_C_MoveRSP response;
    std::memset(&response, 0, sizeof response);
    DcmDataset* rawStatusDetail = nullptr;
    DcmDataset* rawResponseIdentifiers = nullptr;
    const OFCondition cond = DIMSE_moveUser(
        association_, context, &request, identifier, MoveUserCallback, &callbackInfo, DIMSE_NONBLOCKING,
        dimseTimeout_, network, handler ? MoveSubOperationCallback : nullptr, handler ? &subOperations : nullptr,
        &response, &rawStatusDetail, &rawResponseIdentifiers, OFTrue);
    std::unique_ptr<DcmDataset> statusDetail(rawStatusDetail);
    std::unique_ptr<DcmDataset> responseIdentifiers(rawResponseIdentifiers);

    // Only conditions other than EC_Normal are dumped; the final response identifiers are logged
    // under verbose dumps and then dropped.
    if (cond != EC_Normal) {
        DumpCondition(cond);
    } else if (VerboseDumps()) {
        if (responseIdentifiers)
            TK_LOG_INFO("C-MOVE Response (last): \nResponse Identifiers:\n" << PrintDataset(responseIdentifiers.get()));
        else
            TK_LOG_INFO("C-MOVE Response (last): \n");
    }
    responseIdentifiers.reset();

    if (cond.bad()) {
        lastCondition_ = cond;
        return false;
    }
    // A network-level success still fails here unless the final status is exactly Success; a
    // warning status of 0xB000, for instance, returns false with a condition built from that
    // response.
    if (response.DimseStatus != STATUS_Success) {
        T_DIMSE_Message message;
        std::memset(&message, 0, sizeof message);
        message.CommandField = DIMSE_C_MOVE_RSP;
        message.msg.CMoveRSP = response;
        lastCondition_ = MakeDimseFailedCondition(message, nullptr);
        return false;
    }
    lastCondition_ = cond;
    return true;
}

template <class T>
void Association<T>::MoveUserCallback(void* callbackData, T_DIMSE_C_MoveRQ* request, int responseCount,
                                      T_DIMSE_C_MoveRSP* response)
{
    auto* info = static_cast<CallbackInfo<T>*>(callbackData);
    if (VerboseDumps())
        TK_LOG_INFO("Move Response " << responseCount << ": \n");
    // Each pending response passes its four sub-operation counters on; false from OnMoveResponse
    // asks the peer to cancel.
    if (info->association->OnMoveResponse(response->DimseStatus, response->NumberOfRemainingSubOperations,
                                          response->NumberOfCompletedSubOperations,
                                          response->NumberOfFailedSubOperations,
                                          response->NumberOfWarningSubOperations))
        return;
    const OFCondition cond =
        DIMSE_sendCancelRequest(info->association->association_, info->presentationContextID, request->MessageID);
    // A failed cancel is only dumped; the move keeps running until the library sees its end.
    if (cond != EC_Normal)
        DumpCondition(cond);
}

template <class T>
void Association<T>::MoveSubOperationCallback(void* subOperationData, T_ASC_Network* network,
                                              T_ASC_Association** subAssociation)
{
    auto* context = static_cast<MoveSubOperationContext<T>*>(subOperationData);
    // Any missing piece leaves *subAssociation untouched, so the library goes on without a
    // sub-association.
    if (!network || !context || !context->handler || !subAssociation)
        return;
    // No sub-association yet: accept one through the handler, bounded by timeout, and give the
    // library the handler's association on success. The silence clock restarts either way.
    if (!*subAssociation) {
        if (context->handler->AcceptSubAssociation(network, context->timeout))
            *subAssociation = context->association->GetAssociation();
        context->lastHeard = std::chrono::steady_clock::now();
        return;
    }
    // Once the final response is in, the library keeps calling until the sub-association is gone; a peer
    // that never releases it would hold the move for ever.
    if (!ASC_dataWaiting(*subAssociation, 1)) {
        // With timeout 30, thirty seconds with no data since the last accept or served message
        // abort it; the one-second wait per call keeps the check ticking.
        if (std::chrono::steady_clock::now() - context->lastHeard >= std::chrono::seconds(context->timeout)) {
            TK_LOG_ERROR("C-MOVE sub-association silent for " << context->timeout << " seconds: aborted");
            context->association->Abort();
            *subAssociation = nullptr;
        }
        return;
    }
    context->lastHeard = std::chrono::steady_clock::now();
    // ServeSubOperation returning false ends the sub-association; clearing the pointer tells the
    // library it is gone.
    if (!context->handler->ServeSubOperation())
        *subAssociation = nullptr;
}

#include "toolkit/association/association_instances.h"
