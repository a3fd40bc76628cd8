/*
 * Serves C-MOVE by sending the files a mediator names to the move destination over a
 * sub-association, one file per library callback. The first callback runs SetUpMove, which asks
 * the association's hook for a mediator, refuses an unknown destination, proposes presentation
 * contexts for the files' classes and syntaxes, and opens the sub-association. Each later callback
 * stores the next file and reports pending until none are left. Counters of remaining, completed,
 * failed and warning sub-operations kept in the callback record go into every response, and a
 * response that is neither success nor pending carries the failed instance UIDs when there are
 * any.
 */
#include <algorithm>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcxfer.h"
#include "toolkit/association/association.h"
#include "toolkit/association/callback_records.h"
#include "toolkit/log/logger.h"
#include "toolkit/log/verbose.h"
#include "platform/file_name.h"
#include "toolkit/log/verbose_dump.h"
#include "toolkit/providers/error_comment.h"
#include "toolkit/providers/query_refusal.h"

namespace {

// Presentation context IDs are the odd values of one byte.
const size_t kMaxMoveContexts = 128;

// UIDs are plain ASCII in both instances.
const std::string& Narrow(const std::string& text)
{
    // Returns the caller's string itself, so the narrow instance makes no copy.
    return text;
}

// Each wide character is cast to char one at a time, so L"1.2.3" becomes "1.2.3" with the same
// length.
std::string Narrow(const std::wstring& text)
{
    std::string narrow;
    narrow.reserve(text.size());
    for (wchar_t c : text)
        narrow.push_back(static_cast<char>(c));
    return narrow;
}

DIC_US Counter(int value)
{
    // Clamps a counter into the 16-bit response field: -3 becomes 0, 70000 becomes 65535.
    return static_cast<DIC_US>(std::min(std::max(value, 0), 0xFFFF));
}

bool IsWarning(int status)
{
    // A warning is a status whose top hex digit is B, such as 0xB000 or 0xB007; a negative value
    // never counts.
    return status >= 0 && (status & 0xF000) == 0xB000;
}

// Ends the move with a failure status and its reason as Error Comment.
void RefuseMove(T_DIMSE_C_MoveRSP* response, DcmDataset** statusDetail, Uint16 status, const std::string& why)
{
    response->DimseStatus = status;
    // Any detail already set is deleted first, so the Error Comment replaces it rather than
    // leaving it owned by nobody.
    delete *statusDetail;
    *statusDetail = ErrorComment(why);
}

// Set-up on the first call: false when the move ends with the status already set.
template <class T>
bool SetUpMove(MoveCallbackData<T>& data, T_DIMSE_C_MoveRQ* request, DcmDataset* requestIdentifier,
               T_DIMSE_C_MoveRSP* response, DcmDataset** statusDetail)
{
    Association<T>& association = *data.association;
    if (VerboseDumps())
        TK_LOG_INFO("C-MOVE Request Identifier:\n" << PrintDataset(requestIdentifier));
    // A refusal thrown by the hook ends the move here with its own status and reason, before any
    // sub-association exists.
    try {
        data.mediator =
            association.OnMoveRequest(request->AffectedSOPClassUID, requestIdentifier, request->MoveDestination);
    } catch (const QueryRefusal& refusal) {
        TK_LOG_WARNING("C-MOVE refused: " << refusal.what());
        RefuseMove(response, statusDetail, refusal.Status(), refusal.what());
        return false;
    }
    if (!data.mediator) {
        RefuseMove(response, statusDetail, STATUS_MOVE_Failed_UnableToProcess, "The request could not be processed");
        return false;
    }
    if (data.mediator->IsDestinationUnknown()) {
        RefuseMove(response, statusDetail, STATUS_MOVE_Refused_MoveDestinationUnknown,
               std::string("Move destination unknown: ") + request->MoveDestination);
        return false;
    }
    // An empty file list ends the move as a success at once, without opening a sub-association.
    const size_t fileCount = data.mediator->GetFiles().size();
    if (fileCount == 0) {
        response->DimseStatus = STATUS_Success;
        return false;
    }

    TK_LOG_DEBUG("Before Move Pres Ctx Loop");
    // Contexts are added here, before the sub-association below is requested.
    data.AddPresentationContexts();
    TK_LOG_DEBUG("After Move Pres Ctx Loop");
    // remaining is an int, so a file count above 0x7FFFFFFF is capped rather than wrapping
    // negative.
    data.remaining = static_cast<int>(std::min<size_t>(fileCount, 0x7FFFFFFF));
    data.CollectFiles();

    data.subAssociation.SetDimseTimeout(association.GetDimseTimeout());
    // The destination sees this side under the AE title that this association answered to.
    const char* ourAETitle = association.GetAssociation()->params->DULparams.respondingAPTitle;
    // Port 0 with the requestor role: this network only opens outgoing connections and is not
    // prepared for connection hand-off.
    bool connected = data.network.Initialize(0, NET_REQUESTOR).good();
    if (!connected)
        TK_LOG_ERROR("Cannot start a network for the C-MOVE sub-association");
    else
        connected = data.subAssociation.request_assoc(data.network, request->MoveDestination, ourAETitle,
                                                       data.mediator->GetDestinationHost().c_str(),
                                                       data.mediator->GetDestinationPort());
    if (!connected) {
        // Every file not yet sent is listed as failed, and the iterator moves to the end so that
        // nothing is sent later; e.g. 12 unsent files give failed 12 and remaining 0.
        for (auto file = data.nextFile; file != data.filesEnd; ++file)
            data.AddFailedInstance(file->sopInstanceUID);
        data.failed = data.remaining;
        data.remaining = 0;
        data.nextFile = data.filesEnd;
        RefuseMove(response, statusDetail, STATUS_MOVE_Failed_UnableToProcess,
               std::string("Cannot connect to move destination ") + request->MoveDestination);
        return false;
    }
    return true;
}

template <class T>
void SendNextFile(MoveCallbackData<T>& data, OFBool cancelled, T_DIMSE_C_MoveRSP* response,
                  DcmDataset** statusDetail)
{
    // A cancel releases the sub-association and ends the move with the files still unsent counted
    // as remaining.
    if (cancelled) {
        data.subAssociation.Release();
        response->DimseStatus = STATUS_MOVE_Cancel_SubOperationsTerminatedDueToCancelIndication;
        return;
    }
    if (data.nextFile != data.filesEnd) {
        const MoveFileItem<T>& file = *data.nextFile;
        TK_LOG_DEBUG("Sending file for C-MOVE. Filename: " << platform::ToFileSystemName(file.filePath));
        const int status = data.subAssociation.StoreFile(file.filePath.c_str());
        // The file counts as tried whatever its outcome, so each file is stored at most once and
        // remaining falls by one per callback.
        ++data.nextFile;
        --data.remaining;
        if (status == STATUS_Success) {
            ++data.completed;
        } else if (IsWarning(status)) {
            ++data.warning;
        } else {
            ++data.failed;
            data.AddFailedInstance(file.sopInstanceUID);
            TK_LOG_ERROR(data.subAssociation.GetLastErrorText());
        }
        // Pending makes the library call back again, and that call sends the next file or
        // finishes.
        response->DimseStatus = STATUS_Pending;
        return;
    }
    // All files were tried, so the sub-association is released before the final status is chosen.
    data.subAssociation.Release();
    // With 5 completed and nothing failed or warned, the status is success; with 5 failed and
    // nothing completed or warned, it is the out-of-resources refusal; any mix such as 3 completed
    // and 2 failed gives the warning status.
    if (data.failed == 0 && data.warning == 0)
        response->DimseStatus = STATUS_Success;
    else if (data.failed > 0 && data.completed + data.warning == 0)
        RefuseMove(response, statusDetail, STATUS_MOVE_Refused_OutOfResourcesSubOperations,
                   "None of the " + std::to_string(data.failed) + " files could be sent");
    else
        response->DimseStatus = STATUS_MOVE_Warning_SubOperationsCompleteOneOrMoreFailures;
}

}  // namespace

// Plans one context per (SOP class, syntax) pair, where every unencapsulated syntax collapses to
// an empty one. Once 128 pairs are planned, files that need a new pair are only counted as left
// out and warned about.
template <class T>
void MoveCallbackData<T>::AddPresentationContexts()
{
    // The toolkit proposes one context per SOP class for the uncompressed syntaxes and one per compressed
    // syntax: counted the same way here.
    std::set<std::pair<std::string, std::string> > planned;
    size_t leftOut = 0;
    const MoveFileItem<T>* previous = nullptr;
    bool previousLeftOut = false;
    for (const MoveFileItem<T>& file : mediator->GetFiles()) {
        // Files of one series mostly follow each other with the same class and syntax.
        if (previous && previous->sopClassUID == file.sopClassUID &&
            previous->transferSyntaxUID == file.transferSyntaxUID) {
            leftOut += previousLeftOut ? 1 : 0;
            continue;
        }
        previous = &file;
        std::string transferSyntaxUID = Narrow(file.transferSyntaxUID);
        // An explicit and an implicit little endian file of one class both map to the pair (class,
        // ""); an encapsulated syntax keeps its own UID.
        if (!transferSyntaxUID.empty() && !DcmXfer(transferSyntaxUID.c_str()).isEncapsulated())
            transferSyntaxUID.clear();
        std::pair<std::string, std::string> context(Narrow(file.sopClassUID), transferSyntaxUID);
        // A file is left out only when its pair is new and the plan is already full; a pair
        // already planned still fits.
        previousLeftOut = !planned.count(context) && planned.size() == kMaxMoveContexts;
        if (previousLeftOut) {
            ++leftOut;
            continue;
        }
        // insert is false for a pair already planned, so each pair is proposed once, with a null
        // syntax where the syntax was cleared.
        if (planned.insert(context).second)
            subAssociation.AddPresentationContext(context.first.c_str(),
                                                  transferSyntaxUID.empty() ? nullptr : transferSyntaxUID.c_str());
    }
    if (leftOut)
        TK_LOG_WARNING("C-MOVE needs more than " << kMaxMoveContexts << " presentation contexts: " << leftOut
                                                 << " file(s) of other SOP classes or transfer syntaxes will fail");
}

template <class T>
void MoveCallbackData<T>::CollectFiles()
{
    // Both iterators come from the mediator's file list, which must outlive the move and stay
    // unchanged while files are sent.
    nextFile = mediator->GetFiles().begin();
    filesEnd = mediator->GetFiles().end();
}

template <class T>
void MoveCallbackData<T>::AddFailedInstance(const T& sopInstanceUID)
{
    // An empty UID is not listed, so the list never holds an empty value.
    if (sopInstanceUID.empty())
        return;
    // Values are backslash-separated as a multi-valued attribute: "1.2" then "1.3" gives
    // "1.2\1.3".
    if (!failedSopInstanceUIDs.empty())
        failedSopInstanceUIDs.push_back(static_cast<typename T::value_type>('\\'));
    failedSopInstanceUIDs += sopInstanceUID;
}

template <class T>
DcmDataset* MoveCallbackData<T>::GetFailedInstancesIdentifier() const
{
    // With no failures there is no identifier, so the response carries none.
    if (failedSopInstanceUIDs.empty())
        return nullptr;
    std::unique_ptr<DcmDataset> identifier(new DcmDataset);
    // A list the dataset can't take is dropped with its dataset, and null is returned.
    if (identifier->putAndInsertString(DCM_FailedSOPInstanceUIDList, Narrow(failedSopInstanceUIDs).c_str()).bad())
        return nullptr;
    return identifier.release();
}

template <class T>
OFCondition Association<T>::HandleMoveRequest(T_DIMSE_C_MoveRQ* request,
                                               T_ASC_PresentationContextID presentationContextID)
{
    // The record outlives DIMSE_moveProvider, which receives its address and passes it to each
    // callback.
    return ProvideWithRecord<MoveCallbackData<T> >(this, [&](MoveCallbackData<T>& data) {
        return DIMSE_moveProvider(association_, presentationContextID, request, MoveProviderCallback, &data,
                                  DIMSE_NONBLOCKING, dimseTimeout_);
    });
}

template <class T>
void Association<T>::MoveProviderCallback(void* callbackData, OFBool cancelled, T_DIMSE_C_MoveRQ* request,
                                          DcmDataset* requestIdentifier, int responseCount,
                                          T_DIMSE_C_MoveRSP* response, DcmDataset** statusDetail,
                                          DcmDataset** responseIdentifier)
{
    auto& data = *static_cast<MoveCallbackData<T>*>(callbackData);
    if (!data.failure.Guard([&] {
            // The first callback sets up and goes on to send the first file only when set-up
            // succeeded; every later callback just sends.
            if (responseCount != 1 || SetUpMove(data, request, requestIdentifier, response, statusDetail))
                SendNextFile(data, cancelled, response, statusDetail);
        }))
        RefuseMove(response, statusDetail, STATUS_MOVE_Failed_UnableToProcess, "The request could not be processed");
    // The counters are written on every response, refusals included, so the peer always sees where
    // the move stands.
    response->NumberOfRemainingSubOperations = Counter(data.remaining);
    response->NumberOfCompletedSubOperations = Counter(data.completed);
    response->NumberOfFailedSubOperations = Counter(data.failed);
    response->NumberOfWarningSubOperations = Counter(data.warning);
    response->opts = O_MOVE_NUMBEROFREMAININGSUBOPERATIONS | O_MOVE_NUMBEROFCOMPLETEDSUBOPERATIONS |
                     O_MOVE_NUMBEROFFAILEDSUBOPERATIONS | O_MOVE_NUMBEROFWARNINGSUBOPERATIONS;
    // Only a final response that is not success carries the failed instance list; pending
    // responses carry none.
    if (response->DimseStatus != STATUS_Success && response->DimseStatus != STATUS_Pending)
        *responseIdentifier = data.GetFailedInstancesIdentifier();
}

// Both string kinds of the record are instantiated here, where its members are defined.
template struct MoveCallbackData<std::string>;
template struct MoveCallbackData<std::wstring>;
#include "toolkit/association/association_instances.h"
