/*
 * Sends C-STORE requests for a DICOM file or an in-memory dataset over the current association.
 * Both forms read the SOP Class and Instance UIDs and choose a transfer syntax with
 * PreferredTransferSyntax. They then find the accepted context for that class and syntax and hand
 * off to ExchangeStore. ExchangeStore returns the DIMSE status, or -1 when no response came,
 * together with the condition the caller stores in lastCondition_. Both entry points return -1
 * before sending when the UIDs or an accepted context are missing.
 */
#include "toolkit/association/association.h"

#include <cstring>
#include <memory>
#include <string>

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcxfer.h"
#include "dcmtk/ofstd/ofstd.h"
#include "platform/file_name.h"
#include "toolkit/network/conditions.h"
#include "toolkit/network/dimse_conditions.h"
#include "toolkit/log/logger.h"
#include "toolkit/providers/store_open_failure.h"
#include "toolkit/log/verbose.h"

namespace {

// Element values above this size stay in the file until the encoder needs them.
const Uint32 kMaxReadLength = 4096;

// Fixed-size UID buffers of the library's DIC_UI type, filled by ReadIdentity.
struct SopIdentity {
    DIC_UI sopClassUID;
    DIC_UI sopInstanceUID;
};

bool ReadString(DcmDataset* dataset, const DcmTagKey& tag, DIC_UI value)
{
    const char* text = nullptr;
    // A missing, unreadable or empty value counts as absent; longer values are cut to the DIC_UI
    // size.
    if (dataset->findAndGetString(tag, text).bad() || !text || !*text)
        return false;
    OFStandard::strlcpy(value, text, sizeof(DIC_UI));
    return true;
}

bool ReadIdentity(DcmDataset* dataset, SopIdentity& identity)
{
    // The instance UID is read only when the class UID was found.
    return ReadString(dataset, DCM_SOPClassUID, identity.sopClassUID) &&
           ReadString(dataset, DCM_SOPInstanceUID, identity.sopInstanceUID);
}

// Uncompressed data may go out in any uncompressed syntax; explicit VR is asked for first.
E_TransferSyntax PreferredTransferSyntax(E_TransferSyntax readIn)
{
    // Data read in implicit little endian asks for explicit little endian; encapsulated
    // (compressed) data keeps its own syntax, since it cannot be re-encoded here.
    return DcmXfer(readIn).isEncapsulated() ? readIn : EXS_LittleEndianExplicit;
}

struct StoreExchange {
    int result;             // status, or -1 without a response
    OFCondition condition;  // for the association's last condition
};

// The C-STORE on an accepted context, shared by both forms.
StoreExchange ExchangeStore(T_ASC_Association* association, T_ASC_PresentationContextID presentationContextID,
                            DIC_US messageID, const SopIdentity& identity, DcmDataset* dataset, int timeout,
                            long totalBytes)
{
    T_DIMSE_C_StoreRQ request;
    std::memset(&request, 0, sizeof request);
    request.MessageID = messageID;
    OFStandard::strlcpy(request.AffectedSOPClassUID, identity.sopClassUID, sizeof request.AffectedSOPClassUID);
    OFStandard::strlcpy(request.AffectedSOPInstanceUID, identity.sopInstanceUID,
                        sizeof request.AffectedSOPInstanceUID);
    request.Priority = DIMSE_PRIORITY_MEDIUM;
    request.DataSetType = DIMSE_DATASET_PRESENT;

    T_DIMSE_C_StoreRSP response;
    std::memset(&response, 0, sizeof response);
    DcmDataset* rawStatusDetail = nullptr;
    const OFCondition cond =
        DIMSE_storeUser(association, presentationContextID, &request, nullptr, dataset, nullptr, nullptr,
                        DIMSE_NONBLOCKING, timeout, &response, &rawStatusDetail, nullptr, totalBytes);
    std::unique_ptr<DcmDataset> statusDetail(rawStatusDetail);
    if (IsFailure(cond))
        return StoreExchange{-1, cond};

    const int status = response.DimseStatus;
    // Success or any 0xBxxx warning keeps the normal condition: 0xB000 returns 0xB000 with a good
    // condition. Any other status returns that status and a failure condition built from the
    // response.
    if (status == STATUS_Success || (status & 0xF000) == 0xB000)
        return StoreExchange{status, cond};
    T_DIMSE_Message message;
    std::memset(&message, 0, sizeof message);
    message.CommandField = DIMSE_C_STORE_RSP;
    message.msg.CStoreRSP = response;
    return StoreExchange{status, MakeDimseFailedCondition(message, nullptr)};
}

T_ASC_PresentationContextID FindStoreContext(T_ASC_Association* association, const SopIdentity& identity,
                                             E_TransferSyntax preferred)
{
    // Without an association there is no context; 0 means none.
    if (!association)
        return 0;
    return ASC_findAcceptedPresentationContextID(association, identity.sopClassUID, DcmXfer(preferred).getXferID());
}

}  // namespace

template <class T>
int Association<T>::StoreFile(const CharType* fileName)
{
    // A null name becomes an empty one, which then fails to load.
    const std::string name = platform::ToFileSystemName(fileName ? T(fileName) : T());
    TK_LOG_DEBUG("Store file: " << name);
    // The message ID is taken first, so a file that fails to load still uses one up.
    const DIC_US messageID = NextMessageID();

    DcmFileFormat file;
    // kMaxReadLength keeps large element values in the file until they are encoded, so the file
    // must stay readable during the store.
    const OFCondition loaded = file.loadFile(name.c_str(), EXS_Unknown, EGL_noChange, kMaxReadLength, ERM_autoDetect);
    if (IsFailure(loaded)) {
        TK_LOG_ERROR(StoreOpenFailureText(name));
        lastCondition_ = loaded;
        return -1;
    }
    DcmDataset* dataset = file.getDataset();

    SopIdentity identity;
    // A file without both UIDs returns -1 before any request, and lastCondition_ keeps its earlier
    // value.
    if (!ReadIdentity(dataset, identity)) {
        TK_LOG_ERROR("No SOP Class UID and SOP Instance UID in file. Filename: " << name);
        return -1;
    }

    const T_ASC_PresentationContextID context =
        FindStoreContext(association_, identity, PreferredTransferSyntax(dataset->getOriginalXfer()));
    if (!context) {
        if (GetToolkitVerbose())
            TK_LOG_ERROR("Can't store file " << name
                                             << " because SOP Class was not negotiated or not accepted by peer.  "
                                                "SOP Class UID: "
                                             << identity.sopClassUID << ", SOP Instance UID: "
                                             << identity.sopInstanceUID << "\n");
        lastCondition_ = DIMSE_NOVALIDPRESENTATIONCONTEXTID;
        return -1;
    }

    const StoreExchange exchange =
        ExchangeStore(association_, context, messageID, identity, dataset, dimseTimeout_,
                      static_cast<long>(OFStandard::getFileSize(name.c_str())));
    lastCondition_ = exchange.condition;
    return exchange.result;
}

template <class T>
int Association<T>::Store(DcmDataset* dataset, const char* transferSyntaxUID)
{
    const DIC_US messageID = NextMessageID();
    SopIdentity identity;
    // A null dataset or missing UIDs return -1 with lastCondition_ left as it was.
    if (!dataset || !ReadIdentity(dataset, identity))
        return -1;

    // A given transfer syntax UID overrides the syntax the dataset was read in.
    const E_TransferSyntax given =
        transferSyntaxUID ? DcmXfer(transferSyntaxUID).getXfer() : dataset->getOriginalXfer();
    const T_ASC_PresentationContextID context =
        FindStoreContext(association_, identity, PreferredTransferSyntax(given));
    if (!context) {
        if (GetToolkitVerbose())
            TK_LOG_NAMED(LOG_ERROR, LOG_INFO,
                         "Can't store object because SOP Class was not negotiated or not accepted by peer.  "
                         "SOP Class UID: "
                             << identity.sopClassUID << ", SOP Instance UID: " << identity.sopInstanceUID << "\n");
        lastCondition_ = DIMSE_NOVALIDPRESENTATIONCONTEXTID;
        return -1;
    }

    const StoreExchange exchange = ExchangeStore(association_, context, messageID, identity, dataset, dimseTimeout_, 0);
    lastCondition_ = exchange.condition;
    return exchange.result;
}

#include "toolkit/association/association_instances.h"
