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
#include "server/plugin_api/mpps_create_answer.h"
#include "server/plugin_api/mpps_set_answer.h"
#include "server/plugin_api/peer_path.h"
#include "toolkit/log/logger.h"

namespace {

// Longer values stay in the file: only the step's own attributes are read.
const Uint32 kMaxReadLength = 4096;

enum class Message { Create, Set };

const int kRefused = 0;
const int kAccepted = 1;

enum class Naming { Named, Unreadable, AllNamesTaken };

// Reads the message and chooses its free name below the storage folder; a message not named leaves
// nothing behind but the date folder. The file is closed on return, so that it can move.
Naming ReadAndName(const std::string& storagePath, const std::string& file, Message message, MppsRecord& record)
{
    DcmFileFormat fileFormat;
    if (fileFormat.loadFile(file.c_str(), EXS_Unknown, EGL_noChange, kMaxReadLength).bad())
        return Naming::Unreadable;
    DcmDataset* dataset = fileFormat.getDataset();
    OFString date;
    if (dataset->findAndGetOFString(DCM_PerformedProcedureStepStartDate, date).bad())
        DcmDate::getCurrentDate(date);
    std::string folder;
    MakeDateFolder(date, folder);
    const std::string relativeFolder = "MPPS/" + folder;
    CreateDirectories(storagePath + "/" + relativeFolder);
    std::string relativeName = relativeFolder + "/" + record.sopInstanceUID;
    if (!MakeUniqueFileName(storagePath, relativeName)) {
        TK_LOG_ERROR("MPPS message of step " << record.sopInstanceUID << " refused and removed: " << relativeName
                                             << "A.dcm to Z.dcm are all taken");
        return Naming::AllNamesTaken;
    }
    if (message == Message::Create)
        record.FillFromCreate(dataset);
    else
        record.UpdateFromSet(dataset);
    record.relPath = relativeName;
    return Naming::Named;
}

// A message that can never be filed is not kept at its temporary name either.
void Drop(const std::string& file)
{
    std::error_code error;
    if (!std::filesystem::remove(file, error))
        TK_LOG_ERROR("MPPS message could not be removed: " << file);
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

// Whether the instance's row may take the message; nothing is filed for one that may not. A finished
// step takes neither an N-SET nor a new N-CREATE; an N-SET needs the row.
int AnswerOfRow(const MppsRecord& record, Message message)
{
    std::list<std::string> statuses;
    Database().GetStringList(MppsStatusStatement(record), statuses);
    const bool final = !statuses.empty() && IsFinalStatus(statuses.front());
    if (message == Message::Create)
        return final ? kMppsCreateStepFinal : kAccepted;
    if (statuses.empty())
        return kMppsSetNoSuchInstance;
    return final ? kMppsSetStepFinal : kAccepted;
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
    const int answer = AnswerOfRow(record, message);
    if (answer != kAccepted)
        return answer;
    switch (ReadAndName(storagePath, file, message, record)) {
    case Naming::Named:
        break;
    case Naming::AllNamesTaken:
        Drop(file);
        return kRefused;
    case Naming::Unreadable:
        return kRefused;
    }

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

int FileMppsCreate(const std::string& storagePath, const std::string& sopInstanceUID, const std::string& file)
{
    return FileMppsMessage(storagePath, sopInstanceUID, file, Message::Create);
}

int FileMppsSet(const std::string& storagePath, const std::string& sopInstanceUID, const std::string& file)
{
    return FileMppsMessage(storagePath, sopInstanceUID, file, Message::Set);
}
