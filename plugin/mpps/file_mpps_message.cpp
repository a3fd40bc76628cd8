#include "plugin/mpps/file_mpps_message.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcvrda.h>

#include "platform/file_move.h"
#include "plugin/dal/open_database.h"
#include "plugin/events/move_failure_event.h"
#include "plugin/mpps/mpps_file_name.h"
#include "plugin/mpps/mpps_record.h"
#include "plugin/mpps/mpps_statements.h"
#include "server/plugin_api/create_directories.h"
#include "server/plugin_api/peer_path.h"
#include "toolkit/log/logger.h"

namespace {

// Longer values stay in the file: only the step's own attributes are read.
const Uint32 kMaxReadLength = 4096;

enum class Message { Create, Set };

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

bool FileMppsMessage(const std::string& storagePath, const std::string& sopInstanceUID, const std::string& file,
                     Message message)
{
    // The UID becomes a file name: nothing else may.
    if (!IsValidUid(sopInstanceUID)) {
        TK_LOG_ERROR("MPPS refused: its SOP instance UID is not a valid UID");
        return false;
    }
    MppsRecord record(sopInstanceUID);
    if (message == Message::Set && !Database().Exists(MppsIdStatement(record)))
        return false;
    if (!ReadAndName(storagePath, file, message, record))
        return false;

    const std::string destination = storagePath + "/" + record.relPath;
    const int error = platform::MoveFileNoReplace(file, destination);
    if (error != 0) {
        ReportMoveFailure(file, destination, error);
        return false;
    }
    try {
        if (message == Message::Create) {
            InsertMpps(record);
            return true;
        }
        if (UpdateMpps(record) > 0)
            return true;
    } catch (const std::exception&) {
        Unfile(destination, file);
        throw;
    }
    // The row went away after the check.
    Unfile(destination, file);
    return false;
}

}  // namespace

bool FileMppsCreate(const std::string& storagePath, const std::string& sopInstanceUID, const std::string& file)
{
    return FileMppsMessage(storagePath, sopInstanceUID, file, Message::Create);
}

bool FileMppsSet(const std::string& storagePath, const std::string& sopInstanceUID, const std::string& file)
{
    return FileMppsMessage(storagePath, sopInstanceUID, file, Message::Set);
}
