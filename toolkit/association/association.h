#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmnet/assoc.h"
#include "dcmtk/dcmnet/dimse.h"
#include "toolkit/providers/find_results_mediator.h"
#include "toolkit/providers/move_results_mediator.h"
#include "platform/file_descriptor.h"
#include "toolkit/network/network.h"
#include "toolkit/association/sop_reference_list.h"

class DcmDataset;
class DcmAssociationConfiguration;
class ConnectionClaim;
class ConnectionHandOff;
class ReceivedDataset;

// Implementation identity announced by every association, accepted or requested.
extern const char* const kImplementationClassUID;     // "2.16.999.548210.7734.1"
extern const char* const kImplementationVersionName;  // "TOVMA_2_2_2_2"

template <class T> struct CallbackInfo;
template <class T> struct StoreCallbackData;
template <class T> struct FindCallbackData;
template <class T> struct MoveCallbackData;

// Receives N-EVENT-REPORT requests; the association itself unless the command loop is given another.
class NEventReportHandler {
public:
    virtual bool OnEventReport(Uint16 eventTypeID, DcmDataset* eventInformation) = 0;
    virtual bool OnPrinterEventReport(Uint16 eventTypeID, DcmDataset* eventInformation) = 0;
    virtual bool OnStorageCommitmentEventReport(Uint16 eventTypeID, DcmDataset* eventInformation) = 0;
};

// The answer to an N-service request that the application refused.
struct NServiceRefusal {
    Uint16 status = 0x0110;  // processing failure
    std::string errorComment;  // (0000,0902), sent when not empty
    Uint16 errorID = 0;        // (0000,0903), sent when not 0
};

// Abstract syntax -> transfer syntaxes to propose, in order.
typedef std::map<std::string, std::list<std::string> > PresentationContextMap;
void AddTransferSyntax(PresentationContextMap& map, const char* abstractSyntax, const char* transferSyntax);

// One DICOM association: the provider engine and the user operations, with hooks for the application.
template <class T>
class Association : public NEventReportHandler {
public:
    typedef typename T::value_type CharType;

    Association();
    Association(const Association&) = delete;
    Association& operator=(const Association&) = delete;

    // ---- hooks, in slot order ----
    bool OnEventReport(Uint16 eventTypeID, DcmDataset* eventInformation) override;
    bool OnPrinterEventReport(Uint16 eventTypeID, DcmDataset* eventInformation) override;
    bool OnStorageCommitmentEventReport(Uint16 eventTypeID, DcmDataset* eventInformation) override;
    virtual ~Association();
    virtual bool AllowAssociation(const char* callingAETitle, const char* calledAETitle,
                                  const char* callingPresentationAddress);
    virtual DcmAssociationConfiguration* GetAssociationConfiguration(const char* callingAETitle,
                                                                     const char* calledAETitle,
                                                                     const char* callingPresentationAddress,
                                                                     std::string& profileName);
    virtual bool OnEcho();
    virtual bool OnMoveResponse(Uint16 status, Uint16 remaining, Uint16 completed, Uint16 failed, Uint16 warning);
    virtual bool OnFindResponse(Uint16 status, DcmDataset* responseIdentifier);
    virtual void GetStoreFileName(T& fileName);
    virtual bool OnStorageCommitmentRequest(std::string transactionUID, SopReferenceList& items);
    virtual void OnStorageCommitmentResponseSent(std::string transactionUID);
    virtual void OnStoreProgress(StoreCallbackData<T>* data, T_DIMSE_StoreProgress* progress,
                                 T_DIMSE_C_StoreRQ* request, char* fileName, DcmDataset** dataset,
                                 T_DIMSE_C_StoreRSP* response, DcmDataset** statusDetail);
    virtual bool OnFileStored(T fileName);
    virtual void OnStoreFailed(T fileName);
    virtual FindResultsMediator* OnFindRequest(std::string sopClassUID, DcmDataset* queryIdentifier);
    virtual MoveResultsMediator<T>* OnMoveRequest(std::string sopClassUID, DcmDataset* queryIdentifier,
                                                  std::string moveDestination);
    virtual bool OnMppsCreate(std::string sopInstanceUID, DcmDataset* attributes);
    virtual bool OnMppsSet(std::string sopInstanceUID, DcmDataset* modifications);
    virtual void OnAssociationReleased();
    virtual void OnAssociationError();
    virtual void OnTimeout();
    virtual void OnAssociationRejected(int rejectCode);
    virtual void OnAssociationAborted();
    virtual void OnFindCancelled();
    virtual bool AcceptQueryRetrieve();
    virtual bool AcceptWorklist();
    virtual bool AcceptStorageCommitment();
    virtual bool AcceptStorage();
    virtual bool AcceptJpegLossless();
    virtual bool AcceptJpegLossy();
    virtual bool AcceptJpeg2000();
    virtual bool AcceptVideo();

    // ---- accepting (association_accept.cpp) ----
    bool Listen(const char* ourAETitle, int timeout);
    // The last Listen found a connection that closed before sending anything: a probe of the port.
    bool ConnectionBroughtNothing() const { return connectionBroughtNothing_; }
    int Accept(const char* ourAETitle, int maxPdu, int timeout);
    void Reject(int code);
    // Takes the connection the last poll saw and refuses its association request for now (a
    // transient rejection), for a provider that cannot serve it; `timeout` bounds the wait for the request.
    void Refuse(int timeout);
    int AcceptPresentationContexts();
    int AcceptPresentationContextsByProfile(std::string profileName, DcmAssociationConfiguration* configuration);
    void Drop();
    // Ends the association at once with an A-ABORT: for a peer that sent what cannot be served, the
    // peer is not waited on to close.
    void Abort();
    bool WaitForAssociation(DicomNetwork& network, const char* ourAETitle, int timeout);
    bool WaitForAssociation(T_ASC_Network* network, const char* ourAETitle, int timeout);

    // ---- command loop (association_commands.cpp) ----
    bool IsAssociationWaiting(DicomNetwork& network, int timeout);
    bool IsAssociationWaiting(T_ASC_Network* network, int timeout);
    bool ProcessNextCommand(int timeout, NEventReportHandler* handler, bool continueOnNoData);
    // Serves a request whose command has been read, `handler` taking its event reports; also used while
    // the peer owes us an answer. False when it was not served: the association is then aborted.
    bool ServeRequest(T_DIMSE_Message& message, T_ASC_PresentationContextID presentationContextID,
                      NEventReportHandler* handler);
    // Hand-off of the connection that the last IsAssociationWaiting saw (null when it saw none).
    // That connection stays on the listening socket until Listen, on whatever thread, accepts it.
    // A poller that hands this object to a worker keeps the hand-off and waits for it
    // (ConnectionHandOff::Wait, toolkit/network/connection_hand_off.h) before it polls the network again.
    std::shared_ptr<ConnectionHandOff> GetConnectionHandOff() const;

    // ---- C-STORE and C-ECHO provider (association_store_provider.cpp) ----
    OFCondition HandleStoreRequest(T_DIMSE_C_StoreRQ* request, T_ASC_PresentationContextID presentationContextID);
    OFCondition HandleEchoRequest(T_DIMSE_C_EchoRQ* request, T_ASC_PresentationContextID presentationContextID);
    static void StoreProviderCallback(void* callbackData, T_DIMSE_StoreProgress* progress,
                                      T_DIMSE_C_StoreRQ* request, char* fileName, DcmDataset** dataset,
                                      T_DIMSE_C_StoreRSP* response, DcmDataset** statusDetail);

    // ---- C-FIND provider (association_find_provider.cpp) ----
    OFCondition HandleFindRequest(T_DIMSE_C_FindRQ* request, T_ASC_PresentationContextID presentationContextID);
    static void FindProviderCallback(void* callbackData, OFBool cancelled, T_DIMSE_C_FindRQ* request,
                                     DcmDataset* requestIdentifier, int responseCount, T_DIMSE_C_FindRSP* response,
                                     DcmDataset** responseIdentifier, DcmDataset** statusDetail);

    // ---- C-MOVE provider (association_move_provider.cpp) ----
    OFCondition HandleMoveRequest(T_DIMSE_C_MoveRQ* request, T_ASC_PresentationContextID presentationContextID);
    static void MoveProviderCallback(void* callbackData, OFBool cancelled, T_DIMSE_C_MoveRQ* request,
                                     DcmDataset* requestIdentifier, int responseCount, T_DIMSE_C_MoveRSP* response,
                                     DcmDataset** statusDetail, DcmDataset** responseIdentifier);

    // ---- N-service provider (association_nservice_provider.cpp) ----
    OFCondition HandleActionRequest(T_DIMSE_N_ActionRQ* request, T_ASC_PresentationContextID presentationContextID);
    OFCondition HandleStorageCommitmentRequest(T_DIMSE_N_ActionRQ* request,
                                               T_ASC_PresentationContextID presentationContextID);
    OFCondition HandleCreateRequest(T_DIMSE_N_CreateRQ* request, T_ASC_PresentationContextID presentationContextID);
    OFCondition HandleMppsCreate(T_DIMSE_N_CreateRQ* request, T_ASC_PresentationContextID presentationContextID);
    OFCondition HandleSetRequest(T_DIMSE_N_SetRQ* request, T_ASC_PresentationContextID presentationContextID);
    OFCondition HandleMppsSet(T_DIMSE_N_SetRQ* request, T_ASC_PresentationContextID presentationContextID);
    OFCondition HandleEventReportRequest(T_DIMSE_N_EventReportRQ* request,
                                         T_ASC_PresentationContextID presentationContextID,
                                         NEventReportHandler* handler);

    // ---- requesting (association_request.cpp) ----
    bool request_assoc(DicomNetwork& network, const char* calledAETitle, const char* callingAETitle,
                       const char* peerHost, Uint16 peerPort);
    bool request_assoc(T_ASC_Network* network, const char* calledAETitle, const char* callingAETitle,
                       const char* peerHost, Uint16 peerPort);
    bool Release();
    void AddPresentationContext(const char* abstractSyntax, const char* transferSyntax = nullptr);
    T_ASC_PresentationContextID GetPresentationContextID(const char* sopClassUID);
    bool IsSOPClassAccepted(const char* sopClassUID);

    // ---- C-STORE user (association_store_user.cpp) ----
    int StoreFile(const CharType* fileName);
    int Store(DcmDataset* dataset, const char* transferSyntaxUID);

    // ---- storage-commitment user (association_commit_user.cpp) ----
    bool SendStorageCommitmentResult(const char* transactionUID, const SopReferenceList& committed,
                                     const SopReferenceList& failed);
    bool RequestStorageCommitment(char* pairs, const char* transactionUID);
    bool RequestStorageCommitmentForFiles(CharType* files, const char* transactionUID);

    // ---- C-ECHO, C-FIND, C-MOVE user (association_query_user.cpp) ----
    bool Echo();
    bool Find(DcmDataset* identifier, const char* sopClassUID);
    bool Move(const char* moveDestination, DcmDataset* identifier, Association<T>* subOperationHandler, Uint16,
              const char* sopClassUID);
    bool Move(const char* moveDestination, DcmDataset* identifier, const char* sopClassUID);
    static void FindUserCallback(void* callbackData, T_DIMSE_C_FindRQ* request, int responseCount,
                                 T_DIMSE_C_FindRSP* response, DcmDataset* responseIdentifier);
    static void MoveUserCallback(void* callbackData, T_DIMSE_C_MoveRQ* request, int responseCount,
                                 T_DIMSE_C_MoveRSP* response);
    static void MoveSubOperationCallback(void* subOperationData, T_ASC_Network* network,
                                         T_ASC_Association** subAssociation);

    // ---- N-service user (association_nservice_user.cpp) ----
    bool NEventReport(const char* sopClassUID, const char* sopInstanceUID, DcmDataset* eventInformation,
                      Uint16 eventTypeID, DcmDataset** reply);
    bool NAction(const char* sopClassUID, const char* sopInstanceUID, DcmDataset* actionInformation,
                 DcmDataset** reply);
    bool NCreate(const char* sopClassUID, char** sopInstanceUID, DcmDataset* attributes, DcmDataset** reply);
    bool NDelete(const char* sopClassUID, const char* sopInstanceUID, DcmDataset* dataset, DcmDataset** reply);
    bool NGet(const char* sopClassUID, const char* sopInstanceUID, DcmDataset* dataset, DcmDataset** reply);
    bool NSet(const char* sopClassUID, const char* sopInstanceUID, DcmDataset* modificationList,
              DcmDataset** reply);

    // ---- accessors (association.cpp) ----
    const char* GetCalledAETitle();
    const char* GetCallingAETitle();
    int GetDimseTimeout() const { return dimseTimeout_; }
    void SetDimseTimeout(int seconds) { dimseTimeout_ = seconds; }
    bool GetStoreInMemory() const { return storeInMemory_; }
    void SetStoreInMemory(bool on) { storeInMemory_ = on; }
    DcmDataset* TakeStoredDataset();
    // The file that GetStoreFileName names was created for the object and is still open: the object is
    // written through this descriptor rather than by opening the name again. Kept for that one store.
    void KeepCreatedFile(const T& fileName, platform::FileDescriptor file);
    unsigned long GetLastConditionCode() const;
    std::string GetLastErrorText() const;
    static void SetVerbose(bool on);
    static bool GetVerbose();

    T_ASC_Association* GetAssociation() const { return association_; }
    T_ASC_Network* GetNetwork() const { return network_.get(); }
    const NetworkHandle& GetNetworkHandle() const { return network_; }
    const PresentationContextMap& GetPresentationContexts() const { return presentationContexts_; }

protected:
    // How an MPPS hook that returns false wants its request answered; unsaid, it is a processing failure
    // (0x0110) without comment. Taken by the handler that called the hook.
    void SetRefusal(Uint16 status, const std::string& errorComment = std::string(), Uint16 errorID = 0);
    // Receives the association request of the connection the last poll saw, within `timeout`
    // seconds. False when none came; the association is then dropped.
    bool ReceiveRequest(int maxPdu, int timeout);
    // Dumps connection and association parameters (password masked) at INFO when verbose.
    void DumpParameters(const char* title, ASC_associateType direction);
    DIC_US NextMessageID();
    // The answer to a stored object, in one step: an object that is not whole or not what its command names
    // is refused and its file removed before the application sees it; otherwise the application judges it.
    Uint16 FinishStore(const T& fileName, const T_DIMSE_C_StoreRQ& request, const ReceivedDataset& received);
    // Every N-request's opening: no reply yet, the context negotiated for the class (0, with the condition
    // set, when there is none) and a cleared request of `command`.
    T_ASC_PresentationContextID OpenNRequest(const char* sopClassUID, DcmDataset** reply, T_DIMSE_Command command,
                                             T_DIMSE_Message& request);
    // N-ACTION, N-DELETE, N-GET and N-SET: `fill` writes the request's fields for the message ID.
    template <class Fill>
    bool SendRequestedOperation(const char* sopClassUID, DcmDataset* dataset, T_DIMSE_Command command,
                                T_DIMSE_Command expected, bool dumpReceiveFailure, DcmDataset** reply, Fill fill);

    PresentationContextMap presentationContexts_;
    T_ASC_Association* association_;
    NetworkHandle network_;
    DcmDataset* storedDataset_;
    bool storeInMemory_;
    OFCondition lastCondition_;
    int dimseTimeout_;
    std::shared_ptr<ConnectionClaim> connectionClaim_;  // from a poll that saw a connection until Listen
    bool connectionBroughtNothing_ = false;
    T createdFileName_;
    platform::FileDescriptor createdFile_;
    NServiceRefusal refusal_;
};

// The sub-association a C-MOVE provider opens to the move destination.
template <class T>
class MoveAssociation : public Association<T> {
public:
    MoveAssociation() {}
    ~MoveAssociation() override {}
};

// Hands whatever dataset a library call stored in an out-parameter to an owner.
class AutoPtrOutParam {
public:
    explicit AutoPtrOutParam(std::unique_ptr<DcmDataset>& owner) : owner_(owner), received_(nullptr) {}
    ~AutoPtrOutParam();
    AutoPtrOutParam(const AutoPtrOutParam&) = delete;
    AutoPtrOutParam& operator=(const AutoPtrOutParam&) = delete;
    operator DcmDataset**() { return &received_; }

private:
    std::unique_ptr<DcmDataset>& owner_;
    DcmDataset* received_;
};

// Made where the members are defined (association_instances.h).
extern template class Association<std::string>;
extern template class Association<std::wstring>;
