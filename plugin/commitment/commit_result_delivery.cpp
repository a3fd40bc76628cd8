/*
 * Sends one storage-commitment result back to its requester on an association opened for it alone.
 * It starts a requestor network on the request's port and proposes Verification in three transfer
 * syntaxes plus the Storage Commitment Push Model in implicit little endian. It reports the
 * outcome as a CommitDelivery value. Once the association is up, both outcome branches reach
 * Release.
 */
#include "plugin/commitment/commit_result_delivery.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "toolkit/association/association.h"
#include "toolkit/network/network.h"

namespace {

const int kTimeoutSeconds = 15;

}  // namespace

CommitDelivery DeliverCommitResult(const std::string& ourAETitle, const CommitRequest& request,
                                   const SopReferenceList& committed, const SopReferenceList& failed)
{
    // The request's port is narrowed to 16 bits, and that same value is used for both the network
    // start and the peer's port.
    const Uint16 port = static_cast<Uint16>(request.port);
    DicomNetwork network;
    if (network.InitializeWithTimeout(port, NET_REQUESTOR, kTimeoutSeconds).bad())
        return CommitDelivery::NetworkFailed;

    Association<std::string> association;
    association.SetDimseTimeout(kTimeoutSeconds);
    association.AddPresentationContext(UID_VerificationSOPClass, UID_LittleEndianExplicitTransferSyntax);
    association.AddPresentationContext(UID_VerificationSOPClass, UID_BigEndianExplicitTransferSyntax);
    association.AddPresentationContext(UID_VerificationSOPClass, UID_LittleEndianImplicitTransferSyntax);
    association.AddPresentationContext(UID_StorageCommitmentPushModelSOPClass, UID_LittleEndianImplicitTransferSyntax);
    if (!association.request_assoc(network, request.aeTitle.c_str(), ourAETitle.c_str(), request.host.c_str(), port))
        return CommitDelivery::AssociationRefused;

    // Stays ServiceRefused unless the peer accepted the Push Model SOP class; an association that
    // accepted only Verification ends here.
    CommitDelivery outcome = CommitDelivery::ServiceRefused;
    if (association.IsSOPClassAccepted(UID_StorageCommitmentPushModelSOPClass))
        outcome = association.SendStorageCommitmentResult(request.transactionUID.c_str(), committed, failed)
                      ? CommitDelivery::Sent
                      : CommitDelivery::ReportFailed;
    association.Release();
    return outcome;
}
