/*
 * Serves the N-services an association answers: N-ACTION for storage commitment, N-CREATE and
 * N-SET for modality performed procedure steps, and N-EVENT-REPORT. Each handler other than event
 * report first checks that the presentation context was accepted for its SOP class. It then
 * receives the request's dataset into a unique_ptr, hands it to the association's hook, frees it,
 * and sends a response built on a zeroed message plus the command's own fields. The MPPS hooks can
 * describe a refusal in refusal_, which is cleared before each hook call and turned into the
 * response status and status detail. When a check or the receive fails, the handler returns that
 * condition without sending any response.
 */
#include "toolkit/association/association.h"

#include <cstring>
#include <memory>

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/ofstd/ofstd.h"
#include "toolkit/log/logger.h"

namespace {

const char* const kStorageCommitmentPushModel = UID_StorageCommitmentPushModelSOPClass;
const char* const kModalityPerformedProcedureStep = UID_ModalityPerformedProcedureStepSOPClass;
const char* const kPrinter = UID_PrinterSOPClass;
// Prefix for the instance UID generated when an N-CREATE names none.
const char* const kGeneratedUidRoot = "2.16.999.548210.7734.1.5";
// Sent as the N-ACTION status when the storage commitment hook returns false.
const Uint16 kProcessingFailure = 0x0110;
// Sent as the N-EVENT-REPORT status when the chosen hook returns false.
const Uint16 kEventReportRefused = 0xFE00;

// The N-services are served only on the context negotiated for their SOP class.
OFCondition CheckContext(T_ASC_Association* association, T_ASC_PresentationContextID presentationContextID,
                         const char* sopClassUID, const char* request)
{
    T_ASC_PresentationContext presentationContext;
    // A context ID that the association never accepted fails here with the library's condition,
    // before any class is compared.
    OFCondition cond =
        ASC_findAcceptedPresentationContext(association->params, presentationContextID, &presentationContext);
    if (cond.bad())
        return cond;
    // The abstract syntax must match the expected SOP class UID exactly, character for character.
    if (std::strcmp(presentationContext.abstractSyntax, sopClassUID) != 0) {
        TK_LOG_ERROR(request << " on a presentation context for " << presentationContext.abstractSyntax
                             << ": not served");
        return EC_IllegalCall;
    }
    return EC_Normal;
}

// The request's data set, owned here so that it is freed on every way out, a throwing hook included.
OFCondition ReceiveDataset(T_ASC_Association* association, int timeout,
                           T_ASC_PresentationContextID presentationContextID, std::unique_ptr<DcmDataset>& dataset)
{
    // The library writes into this copy the context that the data arrived on, which must match the
    // command's.
    T_ASC_PresentationContextID dataPresentationContextID = presentationContextID;
    DcmDataset* received = nullptr;
    OFCondition cond = DIMSE_receiveDataSetInMemory(association, DIMSE_NONBLOCKING, timeout,
                                                    &dataPresentationContextID, &received, nullptr, nullptr);
    // Ownership is taken before cond is looked at, so whatever was received is freed on every
    // path.
    dataset.reset(received);
    if (cond.good() && dataPresentationContextID != presentationContextID)
        cond = makeDcmnetCondition(DIMSEC_INVALIDPRESENTATIONCONTEXTID, OF_error,
                                   "DIMSE: Presentation Contexts of Command and Data Differ");
    return cond;
}

bool AnnouncesDataset(T_DIMSE_DataSetType type)
{
    // Any type other than DIMSE_DATASET_NULL announces a dataset.
    return type != DIMSE_DATASET_NULL;
}

// The dataset a request must carry; a request without one can't be served.
OFCondition ReceiveRequiredDataset(T_ASC_Association* association, int timeout,
                                   T_ASC_PresentationContextID presentationContextID, T_DIMSE_DataSetType type,
                                   std::unique_ptr<DcmDataset>& dataset)
{
    // A request that announces no dataset is refused with EC_IllegalCall without reading anything
    // from the peer.
    if (!AnnouncesDataset(type))
        return EC_IllegalCall;
    return ReceiveDataset(association, timeout, presentationContextID, dataset);
}

// The text of a UID attribute of an item: empty when absent or empty; false when it can't be read as text.
bool ReadReference(DcmItem& item, const DcmTagKey& tag, std::string& value)
{
    // Cleared first, so every early return leaves the value empty.
    value.clear();
    DcmElement* element = nullptr;
    // A missing or zero-length element is not an error: the value stays empty and the caller still
    // accepts the item.
    if (item.findAndGetElement(tag, element).bad() || !element || element->getLength() == 0)
        return true;
    OFString text;
    // Only the first value, at position 0, is read, normalized.
    if (element->getOFString(text, 0, OFTrue).bad())
        return false;
    value = text.c_str();
    return true;
}

// A response of `command` to the message, with its status; the caller adds the command's own fields.
template <class Body>
Body& OpenResponse(T_DIMSE_Message& response, T_DIMSE_Command command, Body& body, DIC_US messageID, Uint16 status)
{
    // Zeroing clears every optional field and the opts mask, so only what the caller sets goes
    // out.
    std::memset(&response, 0, sizeof response);
    response.CommandField = command;
    body.MessageIDBeingRespondedTo = messageID;
    body.DimseStatus = status;
    return body;
}

OFCondition SendResponse(T_ASC_Association* association, T_ASC_PresentationContextID presentationContextID,
                         T_DIMSE_Message& response, DcmDataset* statusDetail = nullptr)
{
    // Callers pass the detail from a unique_ptr they keep, so it is freed after sending whatever
    // the outcome.
    return DIMSE_sendMessageUsingMemoryData(association, presentationContextID, &response, statusDetail, nullptr,
                                            nullptr, nullptr);
}

// The status of an MPPS response, and what the library adds to its command when the request was refused.
Uint16 MppsStatus(bool ok, const NServiceRefusal& refusal, std::unique_ptr<DcmDataset>& statusDetail)
{
    // A success has no status detail at all.
    if (ok)
        return STATUS_Success;
    // A detail is created only when the refusal has a comment or an ID, so the two writes below
    // never reach a null dataset; e.g. errorID 5 with an empty comment gives a detail holding just
    // Error ID 5.
    if (!refusal.errorComment.empty() || refusal.errorID != 0)
        statusDetail.reset(new DcmDataset);
    if (!refusal.errorComment.empty())
        statusDetail->putAndInsertString(DCM_ErrorComment, refusal.errorComment.c_str());
    if (refusal.errorID != 0)
        statusDetail->putAndInsertUint16(DCM_ErrorID, refusal.errorID);
    // The refusal's status is sent even when it carries neither comment nor ID.
    return refusal.status;
}

}  // namespace

template <class T>
OFCondition Association<T>::HandleActionRequest(T_DIMSE_N_ActionRQ* request,
                                                 T_ASC_PresentationContextID presentationContextID)
{
    // Storage commitment is served only on a context accepted for the push model class.
    const OFCondition cond = CheckContext(association_, presentationContextID, kStorageCommitmentPushModel,
                                          "N-ACTION");
    if (cond.bad())
        return cond;
    return HandleStorageCommitmentRequest(request, presentationContextID);
}

template <class T>
OFCondition Association<T>::HandleStorageCommitmentRequest(T_DIMSE_N_ActionRQ* request,
                                                            T_ASC_PresentationContextID presentationContextID)
{
    std::unique_ptr<DcmDataset> dataset;
    OFCondition cond =
        ReceiveRequiredDataset(association_, dimseTimeout_, presentationContextID, request->DataSetType, dataset);
    if (cond.bad())
        return cond;

    OFString transactionUID;
    // A request without a Transaction UID fails here with the lookup's condition, and nothing is
    // answered.
    cond = dataset->findAndGetOFString(DCM_TransactionUID, transactionUID);
    if (cond.bad())
        return cond;
    if (transactionUID.empty())
        return EC_IllegalCall;  // nothing a result could ever be matched with

    // Without a list of instances (or with something else under its tag) there is nothing to commit to.
    DcmSequenceOfItems* references = nullptr;
    cond = dataset->findAndGetSequence(DCM_ReferencedSOPSequence, references);
    if (cond.bad() || !references) {
        TK_LOG_ERROR("Storage commitment request without a readable Referenced SOP Sequence: not served");
        return EC_IllegalCall;
    }
    SopReferenceList items;
    // One unreadable item refuses the whole request; an item whose class or instance UID is absent
    // is kept with that part empty.
    for (unsigned long i = 0; i < references->card(); ++i) {
        DcmItem* item = references->getItem(i);
        std::pair<std::string, std::string> reference;
        if (!item || !ReadReference(*item, DCM_ReferencedSOPClassUID, reference.first) ||
            !ReadReference(*item, DCM_ReferencedSOPInstanceUID, reference.second))
            return EC_IllegalCall;
        items.push_back(reference);
    }

    // The hook gets the transaction UID and the list of (class, instance) pairs, never the dataset
    // itself.
    const bool ok = OnStorageCommitmentRequest(transactionUID.c_str(), items);
    // The dataset is freed before responding, since nothing after the hook reads it.
    dataset.reset();

    T_DIMSE_Message response;
    T_DIMSE_N_ActionRSP& rsp = OpenResponse(response, DIMSE_N_ACTION_RSP, response.msg.NActionRSP,
                                            request->MessageID, ok ? STATUS_Success : kProcessingFailure);
    rsp.ActionTypeID = request->ActionTypeID;
    // Some requesters refuse a response that does not name what it answers.
    OFStandard::strlcpy(rsp.AffectedSOPClassUID, request->RequestedSOPClassUID, sizeof rsp.AffectedSOPClassUID);
    // strlcpy truncates to the field's size and always terminates, so an over-long requested UID
    // can't overrun the response.
    OFStandard::strlcpy(rsp.AffectedSOPInstanceUID, request->RequestedSOPInstanceUID,
                        sizeof rsp.AffectedSOPInstanceUID);
    rsp.opts = O_NACTION_ACTIONTYPEID | O_NACTION_AFFECTEDSOPCLASSUID | O_NACTION_AFFECTEDSOPINSTANCEUID;
    rsp.DataSetType = DIMSE_DATASET_NULL;
    // The send's condition is kept and returned only after the response-sent hook has run.
    cond = SendResponse(association_, presentationContextID, response);
    // Told either way: whatever follows up relies on this call alone.
    OnStorageCommitmentResponseSent(transactionUID.c_str());
    return cond;
}

template <class T>
OFCondition Association<T>::HandleCreateRequest(T_DIMSE_N_CreateRQ* request,
                                                 T_ASC_PresentationContextID presentationContextID)
{
    // N-CREATE is served only on a context accepted for the MPPS class.
    const OFCondition cond = CheckContext(association_, presentationContextID, kModalityPerformedProcedureStep,
                                          "N-CREATE");
    if (cond.bad())
        return cond;
    return HandleMppsCreate(request, presentationContextID);
}

template <class T>
OFCondition Association<T>::HandleMppsCreate(T_DIMSE_N_CreateRQ* request,
                                              T_ASC_PresentationContextID presentationContextID)
{
    std::unique_ptr<DcmDataset> dataset;
    OFCondition cond =
        ReceiveRequiredDataset(association_, dimseTimeout_, presentationContextID, request->DataSetType, dataset);
    if (cond.bad())
        return cond;

    // Zero-filled and one byte larger than DIC_UI, so a full-length copy still ends in a
    // terminator.
    char sopInstanceUID[sizeof(DIC_UI) + 1] = {0};
    // The requester's UID is used only when its opts bit says it was sent and it is not empty;
    // otherwise one is generated under kGeneratedUidRoot.
    if ((request->opts & O_NCREATE_AFFECTEDSOPINSTANCEUID) && request->AffectedSOPInstanceUID[0])
        OFStandard::strlcpy(sopInstanceUID, request->AffectedSOPInstanceUID, sizeof sopInstanceUID);
    else
        dcmGenerateUniqueIdentifier(sopInstanceUID, kGeneratedUidRoot);

    // Cleared before the hook, so a refusal left by an earlier request can't reach this response.
    refusal_ = NServiceRefusal();
    // The hook only borrows the dataset, which is freed right after it returns.
    const bool ok = OnMppsCreate(sopInstanceUID, dataset.get());
    dataset.reset();
    std::unique_ptr<DcmDataset> statusDetail;
    // On success statusDetail stays null, so the response below goes out without a detail.
    const Uint16 status = MppsStatus(ok, refusal_, statusDetail);

    T_DIMSE_Message response;
    T_DIMSE_N_CreateRSP& rsp =
        OpenResponse(response, DIMSE_N_CREATE_RSP, response.msg.NCreateRSP, request->MessageID, status);
    // The class is always MPPS, since CheckContext allowed nothing else to get here.
    OFStandard::strlcpy(rsp.AffectedSOPClassUID, kModalityPerformedProcedureStep, sizeof rsp.AffectedSOPClassUID);
    // The instance UID echoed is the one the hook saw, whether copied from the request or
    // generated.
    OFStandard::strlcpy(rsp.AffectedSOPInstanceUID, sopInstanceUID, sizeof rsp.AffectedSOPInstanceUID);
    rsp.opts = O_NCREATE_AFFECTEDSOPCLASSUID | O_NCREATE_AFFECTEDSOPINSTANCEUID;
    rsp.DataSetType = DIMSE_DATASET_NULL;
    return SendResponse(association_, presentationContextID, response, statusDetail.get());
}

template <class T>
OFCondition Association<T>::HandleSetRequest(T_DIMSE_N_SetRQ* request,
                                              T_ASC_PresentationContextID presentationContextID)
{
    // N-SET is served only on a context accepted for the MPPS class.
    const OFCondition cond = CheckContext(association_, presentationContextID, kModalityPerformedProcedureStep,
                                          "N-SET");
    if (cond.bad())
        return cond;
    return HandleMppsSet(request, presentationContextID);
}

template <class T>
OFCondition Association<T>::HandleMppsSet(T_DIMSE_N_SetRQ* request, T_ASC_PresentationContextID presentationContextID)
{
    std::unique_ptr<DcmDataset> dataset;
    OFCondition cond =
        ReceiveRequiredDataset(association_, dimseTimeout_, presentationContextID, request->DataSetType, dataset);
    if (cond.bad())
        return cond;

    // Cleared before the hook, for the same reason as in HandleMppsCreate.
    refusal_ = NServiceRefusal();
    // N-SET names its instance as the requested one, which the hook receives directly.
    const bool ok = OnMppsSet(request->RequestedSOPInstanceUID, dataset.get());
    dataset.reset();
    std::unique_ptr<DcmDataset> statusDetail;
    const Uint16 status = MppsStatus(ok, refusal_, statusDetail);

    T_DIMSE_Message response;
    T_DIMSE_N_SetRSP& rsp = OpenResponse(response, DIMSE_N_SET_RSP, response.msg.NSetRSP, request->MessageID, status);
    OFStandard::strlcpy(rsp.AffectedSOPClassUID, kModalityPerformedProcedureStep, sizeof rsp.AffectedSOPClassUID);
    // The requested instance is echoed as the affected one in the response.
    OFStandard::strlcpy(rsp.AffectedSOPInstanceUID, request->RequestedSOPInstanceUID,
                        sizeof rsp.AffectedSOPInstanceUID);
    rsp.opts = O_NSET_AFFECTEDSOPCLASSUID | O_NSET_AFFECTEDSOPINSTANCEUID;
    rsp.DataSetType = DIMSE_DATASET_NULL;
    return SendResponse(association_, presentationContextID, response, statusDetail.get());
}

template <class T>
OFCondition Association<T>::HandleEventReportRequest(T_DIMSE_N_EventReportRQ* request,
                                                      T_ASC_PresentationContextID presentationContextID,
                                                      NEventReportHandler* handler)
{
    // Without a handler, the association's own hooks answer the report.
    if (!handler)
        handler = this;
    std::unique_ptr<DcmDataset> dataset;
    // Unlike the other services, an event report may come without a dataset, and the hooks then
    // get null; no context check is made.
    if (AnnouncesDataset(request->DataSetType)) {
        const OFCondition cond = ReceiveDataset(association_, dimseTimeout_, presentationContextID, dataset);
        if (cond.bad())
            return cond;
    }

    bool ok;
    // The hook is chosen by the affected SOP class: storage commitment and printer reports have
    // their own, and any other class goes to the generic one.
    if (std::strcmp(request->AffectedSOPClassUID, kStorageCommitmentPushModel) == 0)
        ok = handler->OnStorageCommitmentEventReport(request->EventTypeID, dataset.get());
    else if (std::strcmp(request->AffectedSOPClassUID, kPrinter) == 0)
        ok = handler->OnPrinterEventReport(request->EventTypeID, dataset.get());
    else
        ok = handler->OnEventReport(request->EventTypeID, dataset.get());
    // The dataset is freed before the response is sent, since the hooks only borrowed it.
    dataset.reset();

    T_DIMSE_Message response;
    T_DIMSE_N_EventReportRSP& rsp = OpenResponse(response, DIMSE_N_EVENT_REPORT_RSP, response.msg.NEventReportRSP,
                                                 request->MessageID, ok ? STATUS_Success : kEventReportRefused);
    // The event type is echoed, and it is the only optional field the response sets.
    rsp.EventTypeID = request->EventTypeID;
    rsp.opts = O_NEVENTREPORT_EVENTTYPEID;
    rsp.DataSetType = DIMSE_DATASET_NULL;
    return SendResponse(association_, presentationContextID, response);
}

#include "toolkit/association/association_instances.h"
