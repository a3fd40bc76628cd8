/*
 * Answers C-STORE and C-ECHO requests for an Association. A store goes one of two ways. With no
 * file name, the dataset is held in memory through the library's store provider and
 * StoreProviderCallback. When GetStoreFileName gives a name, the dataset goes to a file: a meta
 * header is written, the dataset is received into the file with a ReceivedDataset attached, and
 * FinishStore checks the result against the command before OnFileStored sees it. A descriptor
 * handed over by KeepCreatedFile serves only the next request, and only if it was kept under that
 * request's name. Progress reaches OnStoreProgress at begin, for each received chunk and at end.
 */
#include <cstring>
#include <utility>

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/ofstd/ofstd.h"
#include "platform/file_name.h"
#include "platform/path_limit.h"
#include "toolkit/association/association.h"
#include "toolkit/association/callback_records.h"
#include "toolkit/network/conditions.h"
#include "toolkit/log/logger.h"
#include "toolkit/providers/received_dataset.h"
#include "toolkit/providers/received_file.h"
#include "toolkit/providers/received_identity.h"
#include "toolkit/providers/uid_value.h"

namespace {

// What the library's per-PDV progress call needs to pass on to the association's progress hook.
template <class T>
struct StoreProgressContext {
    // The association whose OnStoreProgress hook receives each report.
    Association<T>* association;
    StoreCallbackData<T>* data;
    T_DIMSE_StoreProgress* progress;
    T_DIMSE_C_StoreRQ* request;
    // Points into the caller's fileSystemName buffer, so that string must outlive this context and
    // stay unchanged while it is used.
    char* fileName;
    T_DIMSE_C_StoreRSP* response;
    DcmDataset** statusDetail;

    // Each report sets the state and bumps callbackCount before calling the hook. The dataset
    // argument is always null, because on this path the dataset goes to a file, not to memory.
    void Report(T_DIMSE_StoreProgressState state)
    {
        progress->state = state;
        progress->callbackCount++;
        association->OnStoreProgress(data, progress, request, fileName, nullptr, response, statusDetail);
    }
};

template <class T>
void OnDatasetBytes(void* callbackContext, unsigned long byteCount)
{
    // The context is the StoreProgressContext that HandleStoreRequest hands to
    // DIMSE_receiveDataSetInFile.
    auto* context = static_cast<StoreProgressContext<T>*>(callbackContext);
    // The count is stored as given, replacing the previous value rather than adding to it.
    context->progress->progressBytes = byteCount;
    context->Report(DIMSE_StoreProgressing);
}

// Removes a received file that must not stay behind; a file that is already gone is no failure.
void RemoveFile(const std::string& fileSystemName)
{
    OFStandard::deleteFile(OFFilename(fileSystemName.c_str()));
}

// A UID of the dataset must be well formed as its bytes stand and name what the command names.
bool AgreesWithCommand(const char* name, bool present, const std::string& raw, const char* command)
{
    // Each failing case logs its own reason and falls through to return false; only the last
    // branch returns true.
    std::string uid;
    if (!present) {
        TK_LOG_ERROR("Received object without " << name);
    } else if (!UidFromRawValue(raw, uid)) {
        TK_LOG_ERROR("Received object with a malformed " << name << " of " << raw.size() << " bytes");
    } else if (uid != command) {
        TK_LOG_ERROR("Received object is " << name << " " << uid << " where its command says " << command);
    } else {
        return true;
    }
    return false;
}

// Success, or why the received object must not reach the application.
Uint16 CheckReceivedObject(const ReceivedDataset& received, const T_DIMSE_C_StoreRQ& request)
{
    // Checks run in order and the first failure decides the status: an incomplete dataset, then a
    // SOP Class UID mismatch, then a SOP Instance UID mismatch.
    if (!received.Whole()) {
        TK_LOG_ERROR("Received object is incomplete: " << received.Problem());
        return STATUS_STORE_Error_CannotUnderstand;
    }
    if (!AgreesWithCommand("SOP Class UID", received.HasSopClassUID(), received.RawSopClassUID(),
                           request.AffectedSOPClassUID))
        return STATUS_STORE_Error_DataSetDoesNotMatchSOPClass;
    if (!AgreesWithCommand("SOP Instance UID", received.HasSopInstanceUID(), received.RawSopInstanceUID(),
                           request.AffectedSOPInstanceUID))
        return STATUS_STORE_Error_CannotUnderstand;
    return STATUS_Success;
}

}  // namespace

template <class T>
OFCondition Association<T>::HandleStoreRequest(T_DIMSE_C_StoreRQ* request,
                                                T_ASC_PresentationContextID presentationContextID)
{
    T fileName;
    GetStoreFileName(fileName);
    // Moving out leaves createdFile_ empty, so a kept descriptor serves at most this one request,
    // whether or not it is used.
    platform::FileDescriptor created = std::move(createdFile_);
    // A descriptor kept under another name is dropped, and the file is created afresh below.
    if (createdFileName_ != fileName)
        created.Reset();
    createdFileName_.clear();
    // With neither a file name nor memory storage allowed, the request fails before its dataset is
    // read.
    if (fileName.empty() && !storeInMemory_)
        return EC_IllegalParameter;

    StoreCallbackData<T> data(this);
    data.fileName = fileName;

    if (fileName.empty()) {
        // Memory path: the library reads the dataset into storedDataset_ and calls
        // StoreProviderCallback, which sets the status at the end.
        OFCondition cond = DIMSE_storeProvider(association_, presentationContextID, request, nullptr, OFTrue,
                                               &storedDataset_, StoreProviderCallback, &data, DIMSE_NONBLOCKING,
                                               dimseTimeout_);
        if (cond.bad())
            OnStoreFailed(fileName);
        return cond;
    }

    // The meta header names the transfer syntax the dataset arrives in.
    T_ASC_PresentationContext presentationContext;
    OFCondition cond = ASC_findAcceptedPresentationContext(association_->params, presentationContextID,
                                                           &presentationContext);
    if (cond.bad())
        return cond;

    T_DIMSE_C_StoreRSP response;
    std::memset(&response, 0, sizeof response);
    response.DimseStatus = STATUS_Success;
    DcmDataset* statusDetail = nullptr;
    T_DIMSE_StoreProgress progress;
    std::memset(&progress, 0, sizeof progress);
    // The guess only feeds the progress totals; it does not limit what is received.
    progress.totalBytes = dcmGuessModalityBytes(request->AffectedSOPClassUID);
    std::string fileSystemName = platform::ToFileSystemName(fileName);
    StoreProgressContext<T> context = {this, &data, &progress, request, &fileSystemName[0], &response, &statusDetail};
    // Begin is reported before any file is opened, so the hook sees it even when no file can be
    // created.
    context.Report(DIMSE_StoreBegin);

    bool written = false;
    bool datasetRead = false;
    // When the name is too long no file is created, so nothing is removed afterwards.
    const bool tooLong = fileSystemName.size() > platform::MaxPathBytes();
    ReceivedFile file;
    ReceivedDataset received(presentationContext.acceptedTransferSyntax);
    bool opened = false;
    if (tooLong) {
        // Never cut short: a shorter name is another file.
        TK_LOG_ERROR("Cannot store received object: file name of " << fileSystemName.size() << " bytes is too long");
    } else if (created.IsOpen()) {
        // The kept descriptor is already open under this name, so Create is skipped.
        file.Adopt(std::move(created));
        opened = true;
    } else if (!(opened = file.Create(fileSystemName))) {
        TK_LOG_ERROR("Cannot create file " << fileSystemName << ": " << file.ErrorText());
    }
    if (opened) {
        const T_ASC_Parameters* params = association_->params;
        file.WriteMetaHeader(request->AffectedSOPClassUID, request->AffectedSOPInstanceUID,
                             presentationContext.acceptedTransferSyntax, params->ourImplementationClassUID,
                             params->ourImplementationVersionName);
        // The ReceivedDataset is attached before any dataset bytes arrive; FinishStore later reads
        // its verdict.
        file.Follow(&received);
        T_ASC_PresentationContextID dataPresentationContextID = 0;
        cond = DIMSE_receiveDataSetInFile(association_, DIMSE_NONBLOCKING, dimseTimeout_, &dataPresentationContextID,
                                          &file, OnDatasetBytes<T>, &context);
        // Set even when the receive fails, so DIMSE_ignoreDataSet below does not read the dataset
        // a second time.
        datasetRead = true;
        // Example: a command on context 1 with its data on context 3 turns a good receive into an
        // error, and the file is removed below.
        if (cond.good() && dataPresentationContextID != presentationContextID)
            cond = makeDcmnetCondition(DIMSEC_INVALIDPRESENTATIONCONTEXTID, OF_error,
                                       "DIMSE: Presentation Contexts of Command and Data Differ");
        // Closed before anyone looks at it, and before it may be removed.
        written = file.Close();
        if (cond.good() && !written)
            TK_LOG_ERROR("Cannot write file " << fileSystemName << ": " << file.ErrorText());
    }
    if (!datasetRead) {
        // Nowhere to write it, but the dataset is still read so that the association stays in step.
        DIC_UL bytes = 0;
        DIC_UL pdvs = 0;
        cond = DIMSE_ignoreDataSet(association_, DIMSE_NONBLOCKING, dimseTimeout_, &bytes, &pdvs);
    }
    // A failed receive or write removes the partial file, unless the name was too long and no file
    // exists.
    if (cond.bad() || !written) {
        OnStoreFailed(fileName);
        if (!tooLong)
            RemoveFile(fileSystemName);
    }
    // On a network or protocol failure no response is sent; the condition goes back to the caller.
    if (cond.bad())
        return cond;

    context.Report(DIMSE_StoreEnd);
    // whatever the application would say of a file that could not be written
    response.DimseStatus = written ? FinishStore(fileName, *request, received) : STATUS_STORE_Refused_OutOfResources;

    // statusDetail may have been set through the pointer handed to OnStoreProgress; it is deleted
    // here once the response is sent.
    cond = DIMSE_sendStoreResponse(association_, presentationContextID, request, &response, statusDetail);
    delete statusDetail;
    // A failed answer leaves the file alone: the application may already have taken it.
    return cond;
}

template <class T>
Uint16 Association<T>::FinishStore(const T& fileName, const T_DIMSE_C_StoreRQ& request,
                                   const ReceivedDataset& received)
{
    const Uint16 refusal = CheckReceivedObject(received, request);
    if (refusal == STATUS_Success) {
        // The identity is built from the file system name and the received dataset before
        // OnFileStored runs.
        const ReceivedIdentity identity(platform::ToFileSystemName(fileName), received);
        return OnFileStored(fileName) ? STATUS_Success : STATUS_STORE_Error_CannotUnderstand;
    }
    // A refused object is reported as failed and its file is removed, so the application never
    // sees it.
    OnStoreFailed(fileName);
    RemoveFile(platform::ToFileSystemName(fileName));
    return refusal;
}

template <class T>
void Association<T>::KeepCreatedFile(const T& fileName, platform::FileDescriptor file)
{
    // Kept for the next HandleStoreRequest, which uses the descriptor only if GetStoreFileName
    // gives this same name.
    createdFileName_ = fileName;
    createdFile_ = std::move(file);
}

template <class T>
void Association<T>::StoreProviderCallback(void* callbackData, T_DIMSE_StoreProgress* progress,
                                           T_DIMSE_C_StoreRQ* request, char* fileName, DcmDataset** dataset,
                                           T_DIMSE_C_StoreRSP* response, DcmDataset** statusDetail)
{
    auto* data = static_cast<StoreCallbackData<T>*>(callbackData);
    Association<T>* association = data->association;
    // Every library call reaches the hook first, before any status is set.
    association->OnStoreProgress(data, progress, request, fileName, dataset, response, statusDetail);
    // Held in memory: the library has parsed the whole dataset before its end call.
    if (progress->state == DIMSE_StoreEnd)
        response->DimseStatus =
            association->OnFileStored(data->fileName) ? STATUS_Success : STATUS_STORE_Error_CannotUnderstand;
}

// The default hook ignores every report; the response status is set elsewhere.
template <class T>
void Association<T>::OnStoreProgress(StoreCallbackData<T>*, T_DIMSE_StoreProgress*, T_DIMSE_C_StoreRQ*, char*,
                                     DcmDataset**, T_DIMSE_C_StoreRSP*, DcmDataset**)
{
}

template <class T>
OFCondition Association<T>::HandleEchoRequest(T_DIMSE_C_EchoRQ* request,
                                               T_ASC_PresentationContextID presentationContextID)
{
    // OnEcho runs before the response is sent, and the response is always Success.
    OnEcho();
    return DIMSE_sendEchoResponse(association_, presentationContextID, request, STATUS_Success, nullptr);
}

#include "toolkit/association/association_instances.h"
