/*
 * Implements the storage-commitment exchanges of Association: the result report sent with
 * N-EVENT-REPORT, and the commitment request sent with N-ACTION, built either from UID pairs or
 * from files. Each builds its dataset on the stack, sends it through the association's N-service
 * calls and frees any reply dataset unread.
 */
#include "toolkit/association/association.h"

#include <memory>

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "toolkit/requests/commitment_request.h"

namespace {

// Event Type IDs of the commitment report: 1 when every instance was committed, 2 once any failed.
const Uint16 kAllCommitted = 1;
const Uint16 kSomeFailed = 2;
// No Such Object Instance: the one reason given for every failed instance.
const Uint16 kFailureReason = 0x0112;

DcmItem* MakeReference(const std::pair<std::string, std::string>& reference)
{
    // Each item is appended to a sequence, which then owns it.
    auto* item = new DcmItem;
    item->putAndInsertString(DCM_ReferencedSOPClassUID, reference.first.c_str(), OFTrue);
    item->putAndInsertString(DCM_ReferencedSOPInstanceUID, reference.second.c_str(), OFTrue);
    return item;
}

}  // namespace

template <class T>
bool Association<T>::SendStorageCommitmentResult(const char* transactionUID, const SopReferenceList& committed,
                                                 const SopReferenceList& failed)
{
    DcmDataset eventInformation;
    // The Referenced SOP Sequence is inserted even when nothing was committed, so the report then
    // carries it empty.
    auto* referenced = new DcmSequenceOfItems(DCM_ReferencedSOPSequence);
    for (const auto& reference : committed)
        referenced->append(MakeReference(reference));
    eventInformation.insert(referenced, OFTrue);

    Uint16 eventType = kAllCommitted;
    // The Failed SOP Sequence appears only when there are failures, and its presence switches the
    // event type to 2.
    if (!failed.empty()) {
        auto* failedSequence = new DcmSequenceOfItems(DCM_FailedSOPSequence);
        for (const auto& reference : failed) {
            DcmItem* item = MakeReference(reference);
            item->putAndInsertUint16(DCM_FailureReason, kFailureReason);
            failedSequence->append(item);
        }
        eventInformation.insert(failedSequence, OFTrue);
        eventType = kSomeFailed;
    }
    // The Transaction UID ties this report to the request it answers.
    eventInformation.putAndInsertString(DCM_TransactionUID, transactionUID);

    DcmDataset* rawReply = nullptr;
    const bool sent = NEventReport(UID_StorageCommitmentPushModelSOPClass, UID_StorageCommitmentPushModelSOPInstance,
                                   &eventInformation, eventType, &rawReply);
    // Any reply dataset is owned here and freed unread; only whether the exchange succeeded is
    // returned.
    std::unique_ptr<DcmDataset> reply(rawReply);
    return sent;
}

template <class T>
bool Association<T>::RequestStorageCommitment(char* pairs, const char* transactionUID)
{
    DcmDataset actionInformation;
    BuildCommitmentRequestFromUids(actionInformation, pairs, transactionUID);
    DcmDataset* rawReply = nullptr;
    const bool sent = NAction(UID_StorageCommitmentPushModelSOPClass, UID_StorageCommitmentPushModelSOPInstance,
                              &actionInformation, &rawReply);
    // The reply dataset, if any, is freed unread.
    std::unique_ptr<DcmDataset> reply(rawReply);
    return sent;
}

template <class T>
bool Association<T>::RequestStorageCommitmentForFiles(CharType* files, const char* transactionUID)
{
    DcmDataset actionInformation;
    const OFCondition built = BuildCommitmentRequestFromFiles(actionInformation, files, transactionUID);
    // A file list that fails to build stores its condition in lastCondition_ and sends nothing.
    if (built.bad()) {
        // Nothing goes out for a file list that could not be read whole.
        lastCondition_ = built;
        return false;
    }
    DcmDataset* rawReply = nullptr;
    const bool sent = NAction(UID_StorageCommitmentPushModelSOPClass, UID_StorageCommitmentPushModelSOPInstance,
                              &actionInformation, &rawReply);
    std::unique_ptr<DcmDataset> reply(rawReply);
    return sent;
}

#include "toolkit/association/association_instances.h"
