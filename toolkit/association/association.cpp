/*
 * Sets up an Association, frees what it still owns when it is destroyed, and gives the default
 * behaviour of each hook a subclass may override. By default any peer is accepted, no
 * configuration profile is given, and the compressed storage groups are switched on. Storage
 * itself, query/retrieve, worklist and storage commitment are off by default. Storage commitment
 * requests get false, and find or move queries get null. The accessors read the current
 * association and return an empty string or zero when there is none.
 */
#include "toolkit/association/association.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "toolkit/association/association_dump.h"
#include "toolkit/association/callback_records.h"
#include "toolkit/network/conditions.h"
#include "toolkit/log/logger.h"
#include "toolkit/log/verbose.h"

// Accept copies this identity into each association it answers.
const char* const kImplementationClassUID = "2.16.999.548210.7734.1";
const char* const kImplementationVersionName = "TOVMA_2_2_2_2";

// dimseTimeout_ is read once, at construction.
template <class T>
Association<T>::Association()
    : association_(nullptr),
      storedDataset_(nullptr),
      storeInMemory_(false),
      lastCondition_(EC_Normal),
      dimseTimeout_(GetConnectionTimeout())
{
}

// An association still held is only destroyed; no release or abort call is made here. A dataset
// never taken through TakeStoredDataset is freed.
template <class T>
Association<T>::~Association()
{
    if (association_) {
        TK_LOG_DEBUG("~Association");
        IsFailure(ASC_destroyAssociation(&association_));
        association_ = nullptr;
    }
    if (storedDataset_) {
        TK_LOG_DEBUG("Deleting last stored object from memory (maybe not taken)");
        delete storedDataset_;
        storedDataset_ = nullptr;
    }
}

// ---- hook defaults ----

template <class T>
bool Association<T>::OnEventReport(Uint16, DcmDataset*)
{
    return true;
}

// Printer and storage-commitment event reports both fall through to OnEventReport, so overriding
// that one method covers both.
template <class T>
bool Association<T>::OnPrinterEventReport(Uint16 eventTypeID, DcmDataset* eventInformation)
{
    return OnEventReport(eventTypeID, eventInformation);
}

template <class T>
bool Association<T>::OnStorageCommitmentEventReport(Uint16 eventTypeID, DcmDataset* eventInformation)
{
    return OnEventReport(eventTypeID, eventInformation);
}

template <class T>
bool Association<T>::AllowAssociation(const char*, const char*, const char*)
{
    return true;
}

template <class T>
DcmAssociationConfiguration* Association<T>::GetAssociationConfiguration(const char*, const char*, const char*,
                                                                         std::string&)
{
    return nullptr;
}

template <class T>
bool Association<T>::OnEcho()
{
    return true;
}

template <class T>
bool Association<T>::OnMoveResponse(Uint16, Uint16, Uint16, Uint16, Uint16)
{
    return true;
}

template <class T>
bool Association<T>::OnFindResponse(Uint16, DcmDataset*)
{
    return true;
}

template <class T>
void Association<T>::GetStoreFileName(T&)
{
}

// Returns false for every storage commitment request.
template <class T>
bool Association<T>::OnStorageCommitmentRequest(std::string, SopReferenceList&)
{
    return false;
}

template <class T>
void Association<T>::OnStorageCommitmentResponseSent(std::string)
{
}

template <class T>
bool Association<T>::OnFileStored(T)
{
    return true;
}

template <class T>
void Association<T>::OnStoreFailed(T)
{
}

template <class T>
FindResultsMediator* Association<T>::OnFindRequest(std::string, DcmDataset*)
{
    return nullptr;
}

template <class T>
MoveResultsMediator<T>* Association<T>::OnMoveRequest(std::string, DcmDataset*, std::string)
{
    return nullptr;
}

// Keeps the three values together in refusal_; each call overwrites all three.
template <class T>
void Association<T>::SetRefusal(Uint16 status, const std::string& errorComment, Uint16 errorID)
{
    refusal_.status = status;
    refusal_.errorComment = errorComment;
    refusal_.errorID = errorID;
}

template <class T>
bool Association<T>::OnMppsCreate(std::string, DcmDataset*)
{
    return true;
}

template <class T>
bool Association<T>::OnMppsSet(std::string, DcmDataset*)
{
    return true;
}

template <class T>
void Association<T>::OnAssociationReleased()
{
}

template <class T>
void Association<T>::OnAssociationError()
{
}

template <class T>
void Association<T>::OnTimeout()
{
}

template <class T>
void Association<T>::OnAssociationRejected(int)
{
}

template <class T>
void Association<T>::OnAssociationAborted()
{
}

template <class T>
void Association<T>::OnFindCancelled()
{
}

// The service switches are off by default. AcceptStorage must be overridden before any storage
// class is accepted, and the compression switches below matter only once it is.
template <class T>
bool Association<T>::AcceptQueryRetrieve()
{
    return false;
}

template <class T>
bool Association<T>::AcceptWorklist()
{
    return false;
}

template <class T>
bool Association<T>::AcceptStorageCommitment()
{
    return false;
}

template <class T>
bool Association<T>::AcceptStorage()
{
    return false;
}

template <class T>
bool Association<T>::AcceptJpegLossless()
{
    return true;
}

template <class T>
bool Association<T>::AcceptJpegLossy()
{
    return true;
}

template <class T>
bool Association<T>::AcceptJpeg2000()
{
    return true;
}

template <class T>
bool Association<T>::AcceptVideo()
{
    return true;
}

// ---- accessors ----

template <class T>
const char* Association<T>::GetCalledAETitle()
{
    // Returns an empty string, not null, when there is no association, so callers can print the
    // result directly.
    return association_ ? association_->params->DULparams.calledAPTitle : "";
}

template <class T>
const char* Association<T>::GetCallingAETitle()
{
    return association_ ? association_->params->DULparams.callingAPTitle : "";
}

// Hands ownership of the stored dataset to the caller; a second call returns null until another
// dataset is stored.
template <class T>
DcmDataset* Association<T>::TakeStoredDataset()
{
    DcmDataset* dataset = storedDataset_;
    storedDataset_ = nullptr;
    return dataset;
}

template <class T>
unsigned long Association<T>::GetLastConditionCode() const
{
    // Module goes in the high 16 bits and code in the low 16: module 6 with code 0x0207 gives
    // 0x60207.
    return (static_cast<unsigned long>(lastCondition_.module()) << 16) | lastCondition_.code();
}

template <class T>
std::string Association<T>::GetLastErrorText() const
{
    return lastCondition_.text();
}

template <class T>
void Association<T>::SetVerbose(bool on)
{
    SetToolkitVerbose(on);
}

template <class T>
bool Association<T>::GetVerbose()
{
    return GetToolkitVerbose();
}

template <class T>
void Association<T>::DumpParameters(const char* title, ASC_associateType direction)
{
    // The dump is built only when verbose is on and the log level reaches INFO.
    if (!GetToolkitVerbose() || GetLogLevel() < LOG_INFO)
        return;
    TK_LOG_INFO(title << DumpAssociation(association_, direction));
}

template <class T>
DIC_US Association<T>::NextMessageID()
{
    // Returns the current message ID and advances it; returns 0 when there is no association.
    return association_ ? association_->nextMsgID++ : 0;
}

// On destruction, the pointer the library wrote into received_ is handed to owner_, replacing
// whatever owner_ held before.
AutoPtrOutParam::~AutoPtrOutParam()
{
    owner_.reset(received_);
}

#include "toolkit/association/association_instances.h"
