/*
 * Carries out the DIMSE N-services an Association sends: N-EVENT-REPORT, N-ACTION, N-CREATE,
 * N-DELETE, N-GET and N-SET. Each request starts in OpenNRequest, which finds the negotiated
 * presentation context, then goes through Exchange, which sends it and reads commands until one is
 * not a request, handing requests the peer sends meanwhile to the association's ServeRequest.
 * FinishRequest checks the answer's command, message ID and status for the four requested-instance
 * services; NEventReport and NCreate make those checks themselves. A dataset the answer announces
 * is read into the caller's reply or dropped, so the next command starts at its first byte.
 */
#include "toolkit/association/association.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/ofstd/ofstd.h"
#include "toolkit/network/conditions.h"
#include "toolkit/network/dimse_conditions.h"
#include "toolkit/log/logger.h"

namespace {

// Action Type ID put into every N-ACTION sent from here.
const Uint16 kRequestStorageCommitmentAction = 1;

// What came back for one N-request.
struct NExchange {
    // received is not set when sending failed, which is why Received() requires sent to be good
    // too.
    OFCondition sent;
    OFCondition received;
    T_DIMSE_Message response;
    // Owns the status-detail dataset of the last command received.
    std::unique_ptr<DcmDataset> statusDetail;
    // Set only for the final answer, from its Command Data Set Type.
    bool datasetFollows = false;

    bool Sent() const { return sent.good(); }
    bool Received() const { return sent.good() && received.good(); }
};

bool AnnouncesDataset(DcmDataset* commandSet)
{
    // A missing command set or a missing Command Data Set Type counts as no dataset following.
    Uint16 type = DIMSE_DATASET_NULL;
    return commandSet && commandSet->findAndGetUint16(DCM_CommandDataSetType, type).good() &&
           type != DIMSE_DATASET_NULL;
}

// Serves a request the peer sent while it owes us an answer; false when the association has ended.
typedef std::function<bool(T_DIMSE_Message&, T_ASC_PresentationContextID)> ServeRequestFunction;

bool IsRequest(T_DIMSE_Command command)
{
    // DIMSE response command fields have bit 0x8000 set; a clear bit marks a request, e.g.
    // N-ACTION-RQ 0x0130 against N-ACTION-RSP 0x8130.
    return (command & 0x8000) == 0;
}

// Sends the request with its data set and receives the answer with its status detail. A peer may send
// requests of its own before it answers (a storage-commitment requester asking again while our result
// is on its way): each is served as it comes, and the answer is the first command that is no request.
void Exchange(T_ASC_Association* association, T_ASC_PresentationContextID presentationContextID,
              T_DIMSE_Message& request, DcmDataset* dataset, int timeout, const ServeRequestFunction& serve,
              NExchange& exchange)
{
    exchange.sent = DIMSE_sendMessageUsingMemoryData(association, presentationContextID, &request, nullptr, dataset,
                                                     nullptr, nullptr);
    if (exchange.sent.bad())
        return;
    for (;;) {
        // The response is zeroed before each receive, so fields of a served request never linger
        // in the answer.
        std::memset(&exchange.response, 0, sizeof exchange.response);
        T_ASC_PresentationContextID responseContextID = 0;
        DcmDataset* statusDetail = nullptr;
        DcmDataset* commandSet = nullptr;
        exchange.received = DIMSE_receiveCommand(association, DIMSE_NONBLOCKING, timeout, &responseContextID,
                                                 &exchange.response, &statusDetail, &commandSet);
        // reset frees the status detail of a served request when the next command arrives, so only
        // the answer's detail remains.
        exchange.statusDetail.reset(statusDetail);
        // The raw command set is only needed to see whether a dataset follows, then freed.
        std::unique_ptr<DcmDataset> command(commandSet);
        // A failed receive ends the loop like an answer, and datasetFollows is then false.
        if (exchange.received.bad() || !IsRequest(exchange.response.CommandField)) {
            exchange.datasetFollows = exchange.received.good() && AnnouncesDataset(command.get());
            return;
        }
        // A request from the peer is served before waiting again; if serving reports the
        // association ended, received turns bad so callers stop.
        if (!serve(exchange.response, responseContextID)) {
            exchange.received = DIMSE_ILLEGALASSOCIATION;
            return;
        }
    }
}

// Receives the data set that follows a response; into null, it is read and thrown away so that the next
// command is read from where it starts.
OFCondition ReceiveDataset(T_ASC_Association* association, int timeout, DcmDataset** into)
{
    T_ASC_PresentationContextID contextID = 0;
    DcmDataset* received = nullptr;
    const OFCondition cond =
        DIMSE_receiveDataSetInMemory(association, DIMSE_NONBLOCKING, timeout, &contextID, &received, nullptr, nullptr);
    // The dataset is owned here until handed to *into, so with into null or on failure it is freed
    // here.
    std::unique_ptr<DcmDataset> owner(received);
    if (cond.good() && into)
        *into = owner.release();
    return cond;
}

// Reads and drops a data set that the response announced but nobody reads.
bool DiscardDataset(T_ASC_Association* association, int timeout, const NExchange& exchange)
{
    // True when nothing was announced, or when the announced dataset was read and dropped.
    return !exchange.datasetFollows || IsSuccess(ReceiveDataset(association, timeout, nullptr));
}

struct ResponseFields {
    DIC_US messageID;
    DIC_US status;
};

ResponseFields ReadResponseFields(const T_DIMSE_Message& response)
{
    // Each N-response keeps its message ID and status in its own union member; any other command
    // gives zeros.
    switch (response.CommandField) {
    case DIMSE_N_EVENT_REPORT_RSP:
        return {response.msg.NEventReportRSP.MessageIDBeingRespondedTo, response.msg.NEventReportRSP.DimseStatus};
    case DIMSE_N_ACTION_RSP:
        return {response.msg.NActionRSP.MessageIDBeingRespondedTo, response.msg.NActionRSP.DimseStatus};
    case DIMSE_N_CREATE_RSP:
        return {response.msg.NCreateRSP.MessageIDBeingRespondedTo, response.msg.NCreateRSP.DimseStatus};
    case DIMSE_N_DELETE_RSP:
        return {response.msg.NDeleteRSP.MessageIDBeingRespondedTo, response.msg.NDeleteRSP.DimseStatus};
    case DIMSE_N_GET_RSP:
        return {response.msg.NGetRSP.MessageIDBeingRespondedTo, response.msg.NGetRSP.DimseStatus};
    case DIMSE_N_SET_RSP:
        return {response.msg.NSetRSP.MessageIDBeingRespondedTo, response.msg.NSetRSP.DimseStatus};
    default:
        return {0, 0};
    }
}

struct NOutcome {
    bool result;
    bool setsCondition;
    OFCondition condition;
};

// N-ACTION, N-DELETE, N-GET and N-SET end alike once the request is out.
NOutcome FinishRequest(T_ASC_Association* association, int timeout, DIC_US messageID, T_DIMSE_Command expected,
                       NExchange& exchange, bool dumpReceiveFailure, DcmDataset** reply)
{
    // A failed send is passed to IsFailure, a failed receive only when dumpReceiveFailure is set;
    // neither sets lastCondition_.
    if (!exchange.Sent()) {
        IsFailure(exchange.sent);
        return {false, false, EC_Normal};
    }
    if (!exchange.Received()) {
        if (dumpReceiveFailure)
            IsFailure(exchange.received);
        return {false, false, EC_Normal};
    }
    // An answer of the wrong command still has its announced dataset drained so the association
    // stays in step.
    if (exchange.response.CommandField != expected) {
        DiscardDataset(association, timeout, exchange);
        return {false, false, EC_Normal};
    }
    const ResponseFields fields = ReadResponseFields(exchange.response);
    // An answer to another message ID has its dataset dropped, then is judged by its status like
    // the awaited one.
    if (fields.messageID != messageID) {
        if (!DiscardDataset(association, timeout, exchange))
            return {false, false, EC_Normal};
    } else if (exchange.datasetFollows) {
        // Only a matching answer's dataset goes to reply, and a failed read fails the call.
        if (IsFailure(ReceiveDataset(association, timeout, reply)))
            return {false, false, EC_Normal};
    }
    // Any status other than Success, warnings included, fails the call with a condition built from
    // the response and its status detail.
    if (fields.status != STATUS_Success)
        return {false, true, MakeDimseFailedCondition(exchange.response, exchange.statusDetail.get())};
    return {true, false, EC_Normal};
}

void ClearReply(DcmDataset** reply)
{
    // Cleared first, so a call that gets no dataset leaves the caller's pointer null.
    if (reply)
        *reply = nullptr;
}

void CopyUID(DIC_UI target, const char* uid)
{
    // A null UID is sent as empty; strlcpy cuts longer text to fit DIC_UI and always terminates
    // it.
    OFStandard::strlcpy(target, uid ? uid : "", sizeof(DIC_UI));
}

T_DIMSE_DataSetType DatasetType(DcmDataset* dataset)
{
    return dataset ? DIMSE_DATASET_PRESENT : DIMSE_DATASET_NULL;
}

// N-ACTION, N-DELETE, N-GET and N-SET name the requested class and instance the same way.
template <class Request>
void FillRequested(Request& rq, DIC_US messageID, const char* sopClassUID, const char* sopInstanceUID,
                   DcmDataset* dataset)
{
    rq.MessageID = messageID;
    CopyUID(rq.RequestedSOPClassUID, sopClassUID);
    CopyUID(rq.RequestedSOPInstanceUID, sopInstanceUID);
    rq.DataSetType = DatasetType(dataset);
}

NOutcome SendRequested(T_ASC_Association* association, T_ASC_PresentationContextID context, int timeout,
                       T_DIMSE_Message& request, DIC_US messageID, DcmDataset* dataset, T_DIMSE_Command expected,
                       const ServeRequestFunction& serve, bool dumpReceiveFailure, DcmDataset** reply)
{
    NExchange exchange;
    Exchange(association, context, request, dataset, timeout, serve, exchange);
    return FinishRequest(association, timeout, messageID, expected, exchange, dumpReceiveFailure, reply);
}

// Requests that come while an answer is awaited are served by the association itself.
template <class T>
ServeRequestFunction ServeRequestsOf(Association<T>& association)
{
    // The lambda holds the association by reference and is only used during the Exchange calls
    // made by its own methods.
    return [&association](T_DIMSE_Message& message, T_ASC_PresentationContextID context) {
        return association.ServeRequest(message, context, &association);
    };
}

}  // namespace

template <class T>
T_ASC_PresentationContextID Association<T>::OpenNRequest(const char* sopClassUID, DcmDataset** reply,
                                                          T_DIMSE_Command command, T_DIMSE_Message& request)
{
    // reply is cleared before anything can fail, so every early return leaves it null.
    ClearReply(reply);
    // A zero context ID means the SOP class was not negotiated; that failure is recorded in
    // lastCondition_.
    const T_ASC_PresentationContextID context = GetPresentationContextID(sopClassUID);
    if (!context) {
        lastCondition_ = MakeSopClassNotNegotiatedCondition(sopClassUID);
        return 0;
    }
    // The whole message is zeroed so union fields the caller does not fill stay zero.
    std::memset(&request, 0, sizeof request);
    request.CommandField = command;
    return context;
}

template <class T>
template <class Fill>
bool Association<T>::SendRequestedOperation(const char* sopClassUID, DcmDataset* dataset, T_DIMSE_Command command,
                                            T_DIMSE_Command expected, bool dumpReceiveFailure, DcmDataset** reply,
                                            Fill fill)
{
    T_DIMSE_Message request;
    const T_ASC_PresentationContextID context = OpenNRequest(sopClassUID, reply, command, request);
    if (!context)
        return false;
    // The ID is taken before fill so the request and the check of the answer use the same number.
    const DIC_US messageID = NextMessageID();
    fill(request, messageID);
    const NOutcome outcome = SendRequested(association_, context, dimseTimeout_, request, messageID, dataset, expected,
                                           ServeRequestsOf(*this), dumpReceiveFailure, reply);
    // Only a non-Success status sets lastCondition_; send and receive failures leave the previous
    // condition.
    if (outcome.setsCondition)
        lastCondition_ = outcome.condition;
    return outcome.result;
}

template <class T>
bool Association<T>::NEventReport(const char* sopClassUID, const char* sopInstanceUID, DcmDataset* eventInformation,
                                  Uint16 eventTypeID, DcmDataset** reply)
{
    T_DIMSE_Message request;
    const T_ASC_PresentationContextID context = OpenNRequest(sopClassUID, reply, DIMSE_N_EVENT_REPORT_RQ, request);
    if (!context)
        return false;
    T_DIMSE_N_EventReportRQ& rq = request.msg.NEventReportRQ;
    rq.MessageID = NextMessageID();
    CopyUID(rq.AffectedSOPClassUID, sopClassUID);
    CopyUID(rq.AffectedSOPInstanceUID, sopInstanceUID);
    rq.EventTypeID = eventTypeID;
    rq.DataSetType = DatasetType(eventInformation);

    NExchange exchange;
    Exchange(association_, context, request, eventInformation, dimseTimeout_, ServeRequestsOf(*this), exchange);
    // A failed send or receive returns false without setting lastCondition_.
    if (IsFailure(exchange.sent))
        return false;
    TK_LOG_DEBUG("N-EVENT-REPORT Request Command sent.");
    if (IsFailure(exchange.received))
        return false;
    TK_LOG_DEBUG("N-EVENT-REPORT Response Command received.");

    if (exchange.response.CommandField != DIMSE_N_EVENT_REPORT_RSP) {
        TK_LOG_DEBUG("N-EVENT-REPORT Unexpected response.");
        DiscardDataset(association_, dimseTimeout_, exchange);
        return false;
    }
    const ResponseFields fields = ReadResponseFields(exchange.response);
    // Unlike FinishRequest, a failed status is checked before the message ID, and it sets no
    // condition.
    if (fields.status != STATUS_Success) {
        TK_LOG_DEBUG("N-EVENT-REPORT Response status: FAILED.");
        DiscardDataset(association_, dimseTimeout_, exchange);
        return false;
    }
    // An answer to another message ID leaves reply empty; the call's result is then whether its
    // dataset could be dropped.
    if (fields.messageID != rq.MessageID) {
        TK_LOG_DEBUG("N-EVENT-REPORT Response Message ID differ from expected.");
        return DiscardDataset(association_, dimseTimeout_, exchange);
    }
    if (exchange.datasetFollows) {
        TK_LOG_DEBUG("N-EVENT-REPORT has dataset.");
        if (IsFailure(ReceiveDataset(association_, dimseTimeout_, reply)))
            return false;
        TK_LOG_DEBUG("N-EVENT-REPORT Response dataset received.");
    }
    return true;
}

template <class T>
bool Association<T>::NAction(const char* sopClassUID, const char* sopInstanceUID, DcmDataset* actionInformation,
                             DcmDataset** reply)
{
    const auto fill = [&](T_DIMSE_Message& message, DIC_US id) {
        FillRequested(message.msg.NActionRQ, id, sopClassUID, sopInstanceUID, actionInformation);
        // Every N-ACTION sent here asks for storage commitment, whatever sopClassUID names.
        message.msg.NActionRQ.ActionTypeID = kRequestStorageCommitmentAction;
    };
    // true: a failed receive is passed to IsFailure.
    return SendRequestedOperation(sopClassUID, actionInformation, DIMSE_N_ACTION_RQ, DIMSE_N_ACTION_RSP, true, reply,
                                  fill);
}

template <class T>
bool Association<T>::NDelete(const char* sopClassUID, const char* sopInstanceUID, DcmDataset* dataset,
                             DcmDataset** reply)
{
    const auto fill = [&](T_DIMSE_Message& message, DIC_US id) {
        FillRequested(message.msg.NDeleteRQ, id, sopClassUID, sopInstanceUID, dataset);
    };
    return SendRequestedOperation(sopClassUID, dataset, DIMSE_N_DELETE_RQ, DIMSE_N_DELETE_RSP, true, reply, fill);
}

template <class T>
bool Association<T>::NGet(const char* sopClassUID, const char* sopInstanceUID, DcmDataset* dataset,
                          DcmDataset** reply)
{
    const auto fill = [&](T_DIMSE_Message& message, DIC_US id) {
        FillRequested(message.msg.NGetRQ, id, sopClassUID, sopInstanceUID, dataset);
        // An empty attribute list asks for every attribute.
        message.msg.NGetRQ.ListCount = 0;
        message.msg.NGetRQ.AttributeIdentifierList = nullptr;
    };
    // false: a failed N-GET receive is not passed to IsFailure.
    return SendRequestedOperation(sopClassUID, dataset, DIMSE_N_GET_RQ, DIMSE_N_GET_RSP, false, reply, fill);
}

template <class T>
bool Association<T>::NSet(const char* sopClassUID, const char* sopInstanceUID, DcmDataset* modificationList,
                          DcmDataset** reply)
{
    const auto fill = [&](T_DIMSE_Message& message, DIC_US id) {
        FillRequested(message.msg.NSetRQ, id, sopClassUID, sopInstanceUID, modificationList);
    };
    return SendRequestedOperation(sopClassUID, modificationList, DIMSE_N_SET_RQ, DIMSE_N_SET_RSP, true, reply,
                                  fill);
}

template <class T>
bool Association<T>::NCreate(const char* sopClassUID, char** sopInstanceUID, DcmDataset* attributes,
                             DcmDataset** reply)
{
    T_DIMSE_Message request;
    const T_ASC_PresentationContextID context = OpenNRequest(sopClassUID, reply, DIMSE_N_CREATE_RQ, request);
    if (!context)
        return false;
    // The caller names the instance only with a non-null pointer to a non-empty string; otherwise
    // the peer is left to choose one.
    const bool instanceGiven = sopInstanceUID && *sopInstanceUID && **sopInstanceUID;
    T_DIMSE_N_CreateRQ& rq = request.msg.NCreateRQ;
    rq.MessageID = NextMessageID();
    CopyUID(rq.AffectedSOPClassUID, sopClassUID);
    if (instanceGiven) {
        CopyUID(rq.AffectedSOPInstanceUID, *sopInstanceUID);
        // This option bit tells DIMSE that the Affected SOP Instance UID is present.
        rq.opts = O_NCREATE_AFFECTEDSOPINSTANCEUID;
    }
    rq.DataSetType = DatasetType(attributes);

    NExchange exchange;
    Exchange(association_, context, request, attributes, dimseTimeout_, ServeRequestsOf(*this), exchange);
    // Unlike the other N-services, send and receive failures are stored in lastCondition_.
    if (!exchange.Sent()) {
        lastCondition_ = exchange.sent;
        return false;
    }
    if (!exchange.Received()) {
        lastCondition_ = exchange.received;
        return false;
    }
    if (exchange.response.CommandField != DIMSE_N_CREATE_RSP) {
        DiscardDataset(association_, dimseTimeout_, exchange);
        return false;
    }
    const T_DIMSE_N_CreateRSP& rsp = exchange.response.msg.NCreateRSP;
    if (rsp.MessageIDBeingRespondedTo != rq.MessageID) {
        DiscardDataset(association_, dimseTimeout_, exchange);
        return false;
    }
    if (exchange.datasetFollows) {
        const OFCondition cond = ReceiveDataset(association_, dimseTimeout_, reply);
        if (cond.bad()) {
            lastCondition_ = cond;
            return false;
        }
    }

    // The answer carries an instance UID only when its option bit is set and the text is not
    // empty.
    const bool instanceAnswered = (rsp.opts & O_NCREATE_AFFECTEDSOPINSTANCEUID) && rsp.AffectedSOPInstanceUID[0];
    if (!instanceAnswered)
        return instanceGiven && rsp.DimseStatus == STATUS_Success;
    if (sopInstanceUID) {
        // The caller releases the created instance's UID with delete[].
        const size_t length = std::strlen(rsp.AffectedSOPInstanceUID);
        // The copy includes the NUL, and *sopInstanceUID is overwritten with it even when the
        // status then fails.
        char* created = new char[length + 1];
        std::memcpy(created, rsp.AffectedSOPInstanceUID, length + 1);
        *sopInstanceUID = created;
    }
    // Any status other than Success fails the call after the UID is handed out, with a condition
    // built from the response and its status detail.
    if (rsp.DimseStatus == STATUS_Success)
        return true;
    lastCondition_ = MakeDimseFailedCondition(exchange.response, exchange.statusDetail.get());
    return false;
}

#include "toolkit/association/association_instances.h"
