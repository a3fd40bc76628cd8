#pragma once

#include <deque>
#include <string>

#include "toolkit/association/association.h"

// The server's side of one association: every decision goes to the active configuration.
class PELTIXAssoc : public Association<std::string> {
public:
    PELTIXAssoc();
    ~PELTIXAssoc() override;

    bool AllowAssociation(const char* callingAETitle, const char* calledAETitle,
                          const char* callingPresentationAddress) override;
    DcmAssociationConfiguration* GetAssociationConfiguration(const char* callingAETitle, const char* calledAETitle,
                                                             const char* callingPresentationAddress,
                                                             std::string& profileName) override;
    void GetStoreFileName(std::string& fileName) override;
    void OnStorageCommitmentResponseSent(std::string transactionUID) override;
    bool OnFileStored(std::string fileName) override;
    // Storage commitment, event reports and MPPS (peltix_assoc_nservices.cpp).
    bool OnEventReport(Uint16 eventTypeID, DcmDataset* eventInformation) override;
    bool OnStorageCommitmentRequest(std::string transactionUID, SopReferenceList& items) override;
    bool OnMppsCreate(std::string sopInstanceUID, DcmDataset* attributes) override;
    bool OnMppsSet(std::string sopInstanceUID, DcmDataset* modifications) override;
    // C-FIND and C-MOVE (peltix_assoc_queries.cpp).
    FindResultsMediator* OnFindRequest(std::string sopClassUID, DcmDataset* queryIdentifier) override;
    MoveResultsMediator<std::string>* OnMoveRequest(std::string sopClassUID, DcmDataset* queryIdentifier,
                                                    std::string moveDestination) override;
    void OnAssociationReleased() override {}
    void OnAssociationError() override {}
    void OnTimeout() override { timedOut = true; }
    void OnAssociationRejected(int) override {}
    void OnAssociationAborted() override {}
    void OnFindCancelled() override {}
    bool AcceptQueryRetrieve() override { return true; }
    bool AcceptWorklist() override { return true; }
    bool AcceptStorageCommitment() override { return true; }
    bool AcceptStorage() override { return true; }

    // The temporary DICOM file of an MPPS message; false when it could not be written.
    virtual bool WriteMppsFile(const std::string& sopInstanceUID, DcmDataset* dataset, const std::string& file);

    // A new temporary file in the storage folder ("QWD<hex>.TMP").
    void MakeTempFileName(std::string& out);
    // The same, with the new file left open in `created` (not opened when only the fallback name is left).
    void MakeTempFileName(std::string& out, platform::FileDescriptor& created);
    bool ProcessReceivedFile(const std::string& file);
    void RejectFile(const std::string& file);

    bool TakeTimeoutFlag();
    // Transactions answered on this association whose result is still to go back on it, oldest first:
    // a peer may ask again before the first result has gone.
    bool HasPendingCommitResult() const { return !pendingTransactionUIDs.empty(); }
    void DropOldestPendingCommitResult();
    void DropPendingCommitResults();
    std::string GetPendingTransactionUID() const;
    // Sends the oldest one's result.
    void SendPendingCommitResult();

private:
    bool timedOut;
    std::string tempFile;
    std::deque<std::string> pendingTransactionUIDs;
};
