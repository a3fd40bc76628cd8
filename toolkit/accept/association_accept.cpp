/*
 * Accepts one incoming DICOM association on the server side, and also refuses, drops or aborts it.
 * WaitForAssociation first polls the network for a waiting connection. Listen then calls Accept,
 * which receives the request through ReceiveRequest, adds our implementation identity, checks the
 * peer with the AllowAssociation hook and checks the application context. It then chooses
 * presentation contexts either from a configuration profile or from the built-in groups of
 * transfer syntaxes. Each path that ends an association destroys it and sets association_ to null,
 * so later calls see that no association is open.
 */
#include <cstring>
#include <sstream>

#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmnet/dcasccfg.h"
#include "dcmtk/ofstd/ofconsol.h"
#include "dcmtk/ofstd/ofstd.h"
#include "toolkit/association/association.h"
#include "toolkit/network/conditions.h"
#include "toolkit/network/abort_pdu.h"
#include "toolkit/network/accepted_connection.h"
#include "toolkit/network/connection_hand_off.h"
#include "toolkit/log/log_batch.h"
#include "toolkit/log/logger.h"
#include "toolkit/accept/storage_sop_classes.h"
#include "toolkit/log/verbose.h"

namespace {

// Largest PDU passed to ReceiveRequest, both by Listen (through Accept) and by Refuse.
const int kAcceptMaxPdu = 32768;
// Accept compares the requested application context with this value exactly, using strcmp; any
// other name is rejected with code 2.
const char* const kDicomApplicationContext = UID_StandardApplicationContext;
// AE titles are at most 16 characters; the comparison covers the terminator too.
const size_t kAETitleCompareLength = 17;
// How long an aborted peer may take to read the A-ABORT and close.
const int kAbortLingerSeconds = 1;

// Used by every non-storage service, and as the last storage step; within each array the order is
// the preference order handed to the library.
const char* kUncompressed[] = {
    UID_LittleEndianExplicitTransferSyntax,
    UID_BigEndianExplicitTransferSyntax,
    UID_LittleEndianImplicitTransferSyntax,
};
const char* kVideo[] = {
    UID_MPEG2MainProfileAtHighLevelTransferSyntax,
    UID_MPEG2MainProfileAtMainLevelTransferSyntax,
    UID_MPEG4BDcompatibleHighProfileLevel4_1TransferSyntax,
    UID_MPEG4HighProfileLevel4_1TransferSyntax,
    UID_MPEG4HighProfileLevel4_2_For2DVideoTransferSyntax,
    UID_MPEG4HighProfileLevel4_2_For3DVideoTransferSyntax,
    UID_MPEG4StereoHighProfileLevel4_2TransferSyntax,
    UID_HEVCMainProfileLevel5_1TransferSyntax,
    UID_HEVCMain10ProfileLevel5_1TransferSyntax,
};
const char* kJpeg2000[] = {
    UID_JPEG2000LosslessOnlyTransferSyntax,
    UID_JPEG2000TransferSyntax,
    UID_JPEG2000Part2MulticomponentImageCompressionLosslessOnlyTransferSyntax,
    UID_JPEG2000Part2MulticomponentImageCompressionTransferSyntax,
};
const char* kJpegLossy[] = {
    UID_JPEGProcess1TransferSyntax,
    UID_JPEGProcess2_4TransferSyntax,
};
const char* kJpegLossless[] = {
    UID_JPEGProcess14TransferSyntax,
    UID_JPEGProcess14SV1TransferSyntax,
};

// Non-storage services are accepted only with the uncompressed transfer syntaxes.
const char* kVerification[] = {UID_VerificationSOPClass};
const char* kStorageCommitment[] = {UID_StorageCommitmentPushModelSOPClass};
const char* kQueryRetrieve[] = {
    UID_FINDPatientRootQueryRetrieveInformationModel,
    UID_RETIRED_FINDPatientStudyOnlyQueryRetrieveInformationModel,
    UID_FINDStudyRootQueryRetrieveInformationModel,
    UID_MOVEPatientRootQueryRetrieveInformationModel,
    UID_RETIRED_MOVEPatientStudyOnlyQueryRetrieveInformationModel,
    UID_MOVEStudyRootQueryRetrieveInformationModel,
};
const char* kWorklist[] = {
    UID_FINDModalityWorklistInformationModel,
    UID_ModalityPerformedProcedureStepSOPClass,
};

// Takes an array reference, so the count comes from the table itself and a plain pointer cannot be
// passed in by mistake.
template <size_t N>
int Count(const char* (&)[N])
{
    return static_cast<int>(N);
}

// One step of the default policy: contexts already accepted by an earlier step stay accepted.
OFCondition AcceptContexts(T_ASC_Parameters* params, const char** abstractSyntaxes, int abstractCount,
                           const char** transferSyntaxes, int transferCount,
                           T_ASC_SC_ROLE role = ASC_SC_ROLE_DEFAULT)
{
    return ASC_acceptContextsWithPreferredTransferSyntaxes(params, abstractSyntaxes, abstractCount,
                                                           transferSyntaxes, transferCount, role);
}

// Maps the small codes used in this file to A-ASSOCIATE-RJ fields: 0 from Refuse, 1 for a bad
// profile, 2 for an unsupported application context, and 3 or 4 for a peer the hook turned away.
// Any other value gives a permanent service-user rejection with no reason.
T_ASC_RejectParameters RejectParametersFor(int code)
{
    switch (code) {
    case 0:
        return {ASC_RESULT_REJECTEDTRANSIENT, ASC_SOURCE_SERVICEPROVIDER_PRESENTATION_RELATED,
                ASC_REASON_SP_PRES_LOCALLIMITEXCEEDED};
    case 1:
        return {ASC_RESULT_REJECTEDPERMANENT, ASC_SOURCE_SERVICEPROVIDER_PRESENTATION_RELATED,
                ASC_REASON_SP_PRES_TEMPORARYCONGESTION};
    case 2:
        return {ASC_RESULT_REJECTEDPERMANENT, ASC_SOURCE_SERVICEUSER, ASC_REASON_SU_APPCONTEXTNAMENOTSUPPORTED};
    case 3:
        return {ASC_RESULT_REJECTEDPERMANENT, ASC_SOURCE_SERVICEUSER, ASC_REASON_SU_CALLINGAETITLENOTRECOGNIZED};
    case 4:
        return {ASC_RESULT_REJECTEDPERMANENT, ASC_SOURCE_SERVICEUSER, ASC_REASON_SU_CALLEDAETITLENOTRECOGNIZED};
    default:
        return {ASC_RESULT_REJECTEDPERMANENT, ASC_SOURCE_SERVICEUSER, ASC_REASON_SU_NOREASON};
    }
}

// A plain line on the library console's error stream, as the library's own tools report profile trouble.
void ConsoleError(const std::string& text)
{
    // The error stream stays locked for the whole line, so lines written by other threads do not
    // mix into it.
    OFConsole::instance().lockCerr() << text << OFendl;
    OFConsole::instance().unlockCerr();
}

}  // namespace

// Returns true only when Accept returned 0 and the acknowledgement was sent. Any failure in Accept
// runs OnAssociationError and returns false.
template <class T>
bool Association<T>::Listen(const char* ourAETitle, int timeout)
{
    // The request's and the answer's dumps go out together, not line by line.
    LogBatch batch;
    if (Accept(ourAETitle, kAcceptMaxPdu, timeout) == 0) {
        TK_LOG_DEBUG("ASSOC SUCCESS");
        // The acknowledgement carries the presentation contexts that Accept chose, which is why
        // Accept must succeed first.
        DumpParameters("Sending Assocition Acknoledged: ", ASC_ASSOC_AC);
        return IsSuccess(ASC_acknowledgeAssociation(association_));
    }
    TK_LOG_DEBUG("ASSOC ERROR");
    OnAssociationError();
    return false;
}

// Reads one A-ASSOCIATE-RQ into a fresh association_, after destroying any association left over.
// On success it returns true with association_ set. A connection that opened and closed without
// sending anything is flagged in connectionBroughtNothing_ and recorded as
// DUL_NOASSOCIATIONREQUEST without logging a failure. Other failures record the condition and call
// Drop.
template <class T>
bool Association<T>::ReceiveRequest(int maxPdu, int timeout)
{
    if (association_) {
        IsFailure(ASC_destroyAssociation(&association_));
        association_ = nullptr;
    }

    OFCondition cond;
    bool probe = false;
    {
        // The connection the last poll saw is ours once the library has accepted it.
        ConnectionReceiveScope receiving(GetConnectionHandOff(), timeout);
        // DUL_NOBLOCK together with timeout limits how long the wait for the request can take.
        cond = ASC_receiveAssociation(network_.get(), &association_, maxPdu, nullptr, nullptr, OFFalse,
                                      DUL_NOBLOCK, timeout);
        AcceptedConnection* connection = receiving.EndRequest();
        probe = connection && connection->BroughtNothing();
        // The library cannot abort an association it has not taken; the connection can.
        if (cond.bad() && !probe && connection)
            connection->Abort();
    }
    // The claim made by IsAssociationWaiting covers this one receive only, so it is released
    // whatever the outcome.
    connectionClaim_.reset();
    connectionBroughtNothing_ = probe;
    if (probe) {
        // Connected and closed without a word: nothing to decide, nobody to answer.
        TK_LOG_DEBUG("Connection closed without an association request");
        lastCondition_ = DUL_NOASSOCIATIONREQUEST;
        // The library may have built an association even for an empty connection; it is destroyed
        // so that association_ is null on return.
        if (association_)
            IsFailure(ASC_destroyAssociation(&association_));
        association_ = nullptr;
        return false;
    }
    if (cond.bad()) {
        lastCondition_ = cond;
        IsFailure(cond);
        // Drop returns at once if the library left association_ null.
        Drop();
        return false;
    }
    return true;
}

// Returns 0 when the association may be acknowledged and 1 otherwise. The checks run in this
// order: receive, identity, the AllowAssociation hook, application context, then presentation
// contexts. A failed receive returns 1 with no reject sent. The hook and context checks reject
// with a code from RejectParametersFor.
template <class T>
int Association<T>::Accept(const char* ourAETitle, int maxPdu, int timeout)
{
    if (!ReceiveRequest(maxPdu, timeout))
        return 1;

    T_ASC_Parameters* params = association_->params;
    // strlcpy truncates to the fixed-size fields and keeps them terminated.
    OFStandard::strlcpy(params->ourImplementationClassUID, kImplementationClassUID,
                        sizeof params->ourImplementationClassUID);
    OFStandard::strlcpy(params->ourImplementationVersionName, kImplementationVersionName,
                        sizeof params->ourImplementationVersionName);

    DumpParameters("Got Association Request: ", ASC_ASSOC_RQ);

    const char* calling = params->DULparams.callingAPTitle;
    const char* called = params->DULparams.calledAPTitle;
    const char* address = params->DULparams.callingPresentationAddress;
    if (!AllowAssociation(calling, called, address)) {
        // Example: if the peer called our own title and the hook turned it away, code 3 is sent
        // (calling title not recognised). If it called some other title, code 4 is sent (called
        // title not recognised). The comparison includes the terminator, so a longer title does
        // not count as a match.
        Reject(std::strncmp(called, ourAETitle, kAETitleCompareLength) == 0 ? 3 : 4);
        return 1;
    }

    // Only the responding title is given, so the answer names us by ourAETitle.
    ASC_setAPTitles(params, nullptr, nullptr, ourAETitle);

    // The buffer is sized like the field the name is copied from, so any name the library holds
    // fits in it.
    char context[sizeof params->DULparams.applicationContextName];
    if (ASC_getApplicationContextName(params, context, sizeof context).bad() ||
        std::strcmp(context, kDicomApplicationContext) != 0) {
        Reject(2);
        return 1;
    }

    std::string profileName;
    // A non-null configuration from the hook switches to profile-based acceptance, and the
    // built-in groups are skipped entirely.
    DcmAssociationConfiguration* configuration = GetAssociationConfiguration(calling, called, address, profileName);
    if (configuration)
        return AcceptPresentationContextsByProfile(profileName, configuration);
    return AcceptPresentationContexts();
}

// Sends an A-ASSOCIATE-RJ built from code, calling OnAssociationRejected first. The association is
// then destroyed whatever the send returned; the send's result stays in lastCondition_. Does
// nothing when there is no association.
template <class T>
void Association<T>::Reject(int code)
{
    if (!association_)
        return;
    T_ASC_RejectParameters reject = RejectParametersFor(code);
    OnAssociationRejected(code);
    {
        std::ostringstream title;
        title << "Sending Association Reject. Refuse reason: " << code;
        DumpParameters(title.str().c_str(), ASC_ASSOC_RJ);
    }
    lastCondition_ = ASC_rejectAssociation(association_, &reject);
    if (GetToolkitVerbose())
        DumpCondition(lastCondition_);
    IsFailure(ASC_destroyAssociation(&association_));
    association_ = nullptr;
}

// Reads a pending request and turns it down with code 0, a transient rejection for a local limit;
// if nothing was received, no answer is sent.
template <class T>
void Association<T>::Refuse(int timeout)
{
    if (ReceiveRequest(kAcceptMaxPdu, timeout))
        Reject(0);
}

// Built-in policy: verification first, then optional groups switched by the Accept* hooks. Returns
// 1 at the first library failure without rejecting, so the association is left to the caller.
// Returns 0 when every step succeeded. While AcceptStorage returns false, no storage class is
// accepted, even though the compression hooks return true by default.
template <class T>
int Association<T>::AcceptPresentationContexts()
{
    T_ASC_Parameters* params = association_->params;
    const char** storage = kStorageSopClassUIDs;
    // Storage classes come from this system's own list, not from the library's table.
    const int storageCount = static_cast<int>(kStorageSopClassCount);

    if (IsFailure(AcceptContexts(params, kVerification, Count(kVerification), kUncompressed, Count(kUncompressed))))
        return 1;
    // Storage commitment is the only group accepted with ASC_SC_ROLE_SCUSCP; every other group
    // uses the default role.
    if (AcceptStorageCommitment() &&
        IsFailure(AcceptContexts(params, kStorageCommitment, Count(kStorageCommitment), kUncompressed,
                                 Count(kUncompressed), ASC_SC_ROLE_SCUSCP)))
        return 1;
    // Compressed groups first, so that a later, more preferred group replaces their choice.
    const bool storageOn = AcceptStorage();
    if (storageOn && AcceptVideo() &&
        IsFailure(AcceptContexts(params, storage, storageCount, kVideo, Count(kVideo))))
        return 1;
    if (storageOn && AcceptJpeg2000() &&
        IsFailure(AcceptContexts(params, storage, storageCount, kJpeg2000, Count(kJpeg2000))))
        return 1;
    if (storageOn && AcceptJpegLossy() &&
        IsFailure(AcceptContexts(params, storage, storageCount, kJpegLossy, Count(kJpegLossy))))
        return 1;
    if (storageOn && AcceptJpegLossless() &&
        IsFailure(AcceptContexts(params, storage, storageCount, kJpegLossless, Count(kJpegLossless))))
        return 1;
    // This step runs whatever the compression hooks return, so while storage is on, a peer that
    // offers only uncompressed syntaxes is still accepted.
    if (storageOn &&
        IsFailure(AcceptContexts(params, storage, storageCount, kUncompressed, Count(kUncompressed))))
        return 1;
    if (AcceptQueryRetrieve() &&
        IsFailure(AcceptContexts(params, kQueryRetrieve, Count(kQueryRetrieve), kUncompressed, Count(kUncompressed))))
        return 1;
    if (AcceptWorklist() &&
        IsFailure(AcceptContexts(params, kWorklist, Count(kWorklist), kUncompressed, Count(kUncompressed))))
        return 1;
    return 0;
}

// Lets a named configuration profile choose the contexts in place of the built-in groups. An
// unknown profile, or one listing an abstract syntax twice, is reported on the console and
// rejected with code 1. A failure while evaluating a valid profile returns 1 without rejecting.
template <class T>
int Association<T>::AcceptPresentationContextsByProfile(std::string profileName,
                                                         DcmAssociationConfiguration* configuration)
{
    if (!configuration->isKnownProfile(profileName.c_str())) {
        ConsoleError("unknown configuration profile name: " + profileName);
        Reject(1);
        return 1;
    }
    if (!configuration->isValidSCPProfile(profileName.c_str())) {
        ConsoleError("profile '" + profileName + "' is not valid for SCP use, duplicate abstract syntaxes found.");
        Reject(1);
        return 1;
    }
    if (IsFailure(configuration->evaluateAssociationParameters(profileName.c_str(), *association_)))
        return 1;
    return 0;
}

// Closes the association with ASC_dropSCPAssociation, bounded by dimseTimeout_, and then destroys
// it. It is used after a release and after a failed receive.
template <class T>
void Association<T>::Drop()
{
    if (!association_)
        return;
    TK_LOG_INFO("Dropping association (closing socket, cleaning up");
    IsFailure(ASC_dropSCPAssociation(association_, dimseTimeout_));
    IsFailure(ASC_destroyAssociation(&association_));
    association_ = nullptr;
}

// Sends an A-ABORT without waiting for the peer to close. A connection of our own
// AcceptedConnection type aborts itself; any other transport has the abort PDU written directly.
// In either case DrainBeforeClose gets kAbortLingerSeconds before the drop.
template <class T>
void Association<T>::Abort()
{
    if (!association_)
        return;
    TK_LOG_INFO("Dropping association (closing socket, cleaning up");
    // The library's own abort waits for the peer to close; this one doesn't.
    DcmTransportConnection* connection = DUL_getTransportConnection(association_->DULassociation);
    if (auto* accepted = dynamic_cast<AcceptedConnection*>(connection))
        accepted->AbortSending();
    else if (connection)
        WriteAbortPdu(*connection);
    if (connection)
        DrainBeforeClose(*connection, kAbortLingerSeconds);
    IsFailure(ASC_dropAssociation(association_));
    IsFailure(ASC_destroyAssociation(&association_));
    association_ = nullptr;
}

// Polls first and reads and answers the request only if a connection is waiting. False means
// nothing arrived in time or Listen failed.
template <class T>
bool Association<T>::WaitForAssociation(DicomNetwork& network, const char* ourAETitle, int timeout)
{
    return IsAssociationWaiting(network, timeout) && Listen(ourAETitle, timeout);
}

// Same as the overload above, but for a bare library network handle.
template <class T>
bool Association<T>::WaitForAssociation(T_ASC_Network* network, const char* ourAETitle, int timeout)
{
    return IsAssociationWaiting(network, timeout) && Listen(ourAETitle, timeout);
}

#include "toolkit/association/association_instances.h"
