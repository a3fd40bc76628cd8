#include "plugin/mpps/file_mpps_message.h"

#include <exception>
#include <filesystem>
#include <list>
#include <system_error>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcvrda.h>

#include "platform/file_move.h"
#include "plugin/dal/open_database.h"
#include "plugin/events/move_failure_event.h"
#include "plugin/mpps/mpps_file_name.h"
#include "plugin/mpps/mpps_instance_lock.h"
#include "plugin/mpps/mpps_record.h"
#include "plugin/mpps/mpps_statements.h"
#include "server/plugin_api/create_directories.h"
#include "server/plugin_api/mpps_set_answer.h"
#include "server/plugin_api/peer_path.h"
#include "toolkit/log/logger.h"

namespace {

// Longer values stay in the file: only the step's own attributes are read.
const Uint32 kMaxReadLength = 4096;

enum class Message { Create, Set };

const int kRefused = 0;
const int kAccepted = 1;

// Reads the message and chooses its free name below the storage folder; false leaves nothing behind
// but the date folder. The file is closed on return, so that it can move.
bool ReadAndName(const std::string& storagePath, const std::string& file, Message message, MppsRecord& record)
{
    DcmFileFormat fileFormat;
    if (fileFormat.loadFile(file.c_str(), EXS_Unknown, EGL_noChange, kMaxReadLength).bad())
        return false;
    DcmDataset* dataset = fileFormat.getDataset();
    OFString date;
    if (dataset->findAndGetOFString(DCM_PerformedProcedureStepStartDate, date).bad())
        DcmDate::getCurrentDate(date);
    std::string folder;
    MakeDateFolder(date, folder);
    const std::string relativeFolder = "MPPS/" + folder;
    CreateDirectories(storagePath + "/" + relativeFolder);
    std::string relativeName = relativeFolder + "/" + record.sopInstanceUID;
    if (!MakeUniqueFileName(storagePath, relativeName))
        return false;
    if (message == Message::Create)
        record.FillFromCreate(dataset);
    else
        record.UpdateFromSet(dataset);
    record.relPath = relativeName;
    return true;
}

// A filed message whose row could not be written goes back to its temporary name; failing that it is
// removed, so no file stays under MPPS without its row.
void Unfile(const std::string& destination, const std::string& file)
{
    const int error = platform::MoveFileNoReplace(destination, file);
    if (error == 0)
        return;
    ReportMoveFailure(destination, file, error);
    std::error_code removeError;
    if (std::filesystem::remove(destination, removeError))
        TK_LOG_ERROR("MPPS file without its database row removed: " << destination);
    else
        TK_LOG_ERROR("MPPS file without its database row could not be removed: " << destination);
}

bool IsFinalStatus(std::string status)
{
    status.erase(status.find_last_not_of(' ') + 1);
    status.erase(0, status.find_first_not_of(' '));
    return status == "COMPLETED" || status == "DISCONTINUED";
}

// Whether the instance's row may take an N-SET; nothing is filed for one that may not.
int SetAnswerOfRow(const MppsRecord& record)
{
    std::list<std::string> statuses;
    Database().GetStringList(MppsStatusStatement(record), statuses);
    if (statuses.empty())
        return kMppsSetNoSuchInstance;
    return IsFinalStatus(statuses.front()) ? kMppsSetStepFinal : kAccepted;
}

int FileMppsMessage(const std::string& storagePath, const std::string& sopInstanceUID, const std::string& file,
                    Message message)
{
    // The UID becomes a file name: nothing else may.
    if (!IsValidUid(sopInstanceUID)) {
        TK_LOG_ERROR("MPPS refused: its SOP instance UID is not a valid UID");
        return kRefused;
    }
    MppsRecord record(sopInstanceUID);
    // From the row's state through the free name to the rows written: one message of the instance at a time.
    const MppsInstanceLock held(sopInstanceUID);
    if (message == Message::Set) {
        const int answer = SetAnswerOfRow(record);
        if (answer != kAccepted)
            return answer;
    }
    if (!ReadAndName(storagePath, file, message, record))
        return kRefused;

    const std::string destination = storagePath + "/" + record.relPath;
    const int error = platform::MoveFileNoReplace(file, destination);
    if (error != 0) {
        ReportMoveFailure(file, destination, error);
        return kRefused;
    }
    try {
        if (message == Message::Create) {
            InsertMpps(record);
            return kAccepted;
        }
        if (UpdateMpps(record) > 0)
            return kAccepted;
    } catch (const std::exception&) {
        Unfile(destination, file);
        throw;
    }
    // The row went away after the check.
    Unfile(destination, file);
    return kRefused;
}

}  // namespace

bool FileMppsCreate(const std::string& storagePath, const std::string& sopInstanceUID, const std::string& file)
{
    return FileMppsMessage(storagePath, sopInstanceUID, file, Message::Create) == kAccepted;
}

int FileMppsSet(const std::string& storagePath, const std::string& sopInstanceUID, const std::string& file)
{
    return FileMppsMessage(storagePath, sopInstanceUID, file, Message::Set);
}
