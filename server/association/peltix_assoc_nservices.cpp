// The server association's storage-commitment, event-report and MPPS hooks.
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "server/run/active_configuration.h"
#include "server/association/commit_result_items.h"
#include "server/host/event_messages.h"
#include "server/association/mpps_file.h"
#include "server/association/peltix_assoc.h"
#include "server/plugin_api/commit_result_text.h"
#include "server/plugin_api/mpps_create_answer.h"
#include "server/plugin_api/mpps_set_answer.h"
#include "server/plugin_api/peer_path.h"
#include "server/host/service.h"
#include "toolkit/log/logger.h"

namespace {

// Response statuses passed to SetRefusal when an MPPS request is refused.
const Uint16 kNoSuchSopInstance = 0x0112;
const Uint16 kDuplicateSopInstance = 0x0111;
const Uint16 kProcessingFailure = 0x0110;
// The Error ID DICOM gives a change to a step that is no longer in progress.
const Uint16 kMayNoLongerBeUpdated = 0xA710;

// The plug-in files MPPS messages under their SOP instance UID: anything else never gets that far.
bool UsableMppsUid(const std::string& sopInstanceUID)
{
    // Checked before any temporary file is made, so a refused UID leaves nothing on disk.
    if (IsValidUid(sopInstanceUID))
        return true;
    TK_LOG_WARNING("MPPS request refused: its SOP instance UID is not a valid UID");
    return false;
}

// A message refused by rule, not by a failure, is not kept.
void DropMppsMessage(const std::string& file)
{
    // The error_code overload reports a failed removal instead of throwing, and that report is
    // ignored.
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

}  // namespace

bool PELTIXAssoc::OnStorageCommitmentRequest(std::string transactionUID, SopReferenceList& items)
{
    // The calling AE title goes to the configuration together with the transaction UID and its
    // items.
    return activeConfiguration->OnStorageCommitRequest(GetCallingAETitle(), transactionUID, items);
}

bool PELTIXAssoc::OnEventReport(Uint16 eventTypeID, DcmDataset* eventInformation)
{
    if (!eventInformation)
        return false;
    OFString transactionUID;
    // A report without event information, or with an absent or empty Transaction UID, is refused.
    if (eventInformation->findAndGetOFString(DCM_TransactionUID, transactionUID).bad() || transactionUID.empty())
        return false;
    std::vector<CommitResultItem> committed;
    std::vector<CommitResultItem> failed;
    // Both sequences must read, and only the failed one carries reasons. A non-sequence under
    // either tag refuses the whole report.
    if (!ReadCommitResultItems(*eventInformation, DCM_ReferencedSOPSequence, false, committed) ||
        !ReadCommitResultItems(*eventInformation, DCM_FailedSOPSequence, true, failed))
        return false;
    // Both lists reach the configuration as text from WriteCommittedText and WriteFailedText, with
    // the event type passed through unchanged.
    return activeConfiguration->OnStorageCommitResult(transactionUID.c_str(), WriteCommittedText(committed).c_str(),
                                                      WriteFailedText(failed).c_str(), eventTypeID);
}

bool PELTIXAssoc::OnMppsCreate(std::string sopInstanceUID, DcmDataset* attributes)
{
    try {
        if (!attributes || !UsableMppsUid(sopInstanceUID))
            return false;
        std::string file;
        // The one-argument form; the MPPS data is then written to this name by WriteMppsFile.
        MakeTempFileName(file);
        if (!WriteMppsFile(sopInstanceUID, attributes, file))
            return false;
        // For this answer, kMppsCreateStepFinal refuses the request as a duplicate instance, 0
        // fails it and any other value accepts it.
        const int answer = activeConfiguration->OnMppsCreate(sopInstanceUID, file);
        if (answer == kMppsCreateStepFinal) {
            DropMppsMessage(file);
            SetRefusal(kDuplicateSopInstance);
            return false;
        }
        return answer != 0;
    } catch (const std::exception& e) {
        // An exception becomes an event-log entry and a plain failure, with no refusal status set.
        CNTService::LogEvent(EventTypeError, EventMppsCreateFailed, e.what());
        return false;
    }
}

bool PELTIXAssoc::OnMppsSet(std::string sopInstanceUID, DcmDataset* modifications)
{
    try {
        if (!modifications || !UsableMppsUid(sopInstanceUID))
            return false;
        std::string file;
        MakeTempFileName(file);
        if (!WriteMppsFile(sopInstanceUID, modifications, file))
            return false;
        const int answer = activeConfiguration->OnMppsSet(sopInstanceUID, file);
        // Both of these answers drop the temporary file before refusing; any other nonzero answer
        // accepts, and 0 fails.
        if (answer == kMppsSetNoSuchInstance || answer == kMppsSetStepFinal) {
            DropMppsMessage(file);
            if (answer == kMppsSetNoSuchInstance)
                SetRefusal(kNoSuchSopInstance);
            else
                SetRefusal(kProcessingFailure, "Performed Procedure Step Object may no longer be updated",
                           kMayNoLongerBeUpdated);
            return false;
        }
        return answer != 0;
    } catch (const std::exception& e) {
        CNTService::LogEvent(EventTypeError, EventMppsSetFailed, e.what());
        return false;
    }
}

bool PELTIXAssoc::WriteMppsFile(const std::string& sopInstanceUID, DcmDataset* dataset, const std::string& file)
{
    TK_LOG_INFO("Temp file for MPPS: " << file);
    // A null dataset fails before anything is written; the method is virtual, so a subclass may
    // write the file another way.
    return dataset && SaveMppsFile(sopInstanceUID, *dataset, file);
}
