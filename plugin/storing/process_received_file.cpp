#include "plugin/storing/process_received_file.h"

#include <cerrno>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcistrmb.h>

#include "platform/file_move.h"
#include "plugin/events/event_logger.h"
#include "plugin/events/plugin_event_id.h"
#include "plugin/storing/dataset_text.h"
#include "plugin/storing/fill_instance_record.h"
#include "plugin/storing/register_dicom_file.h"
#include "plugin/storing/storage_location_call.h"
#include "server/plugin_api/create_directories.h"
#include "toolkit/values/utf8_text.h"
#include "toolkit/log/logger.h"

namespace {

// Longer values stay in the file: pixel data is never read just to find the identifiers.
const Uint32 kMaxReadLength = 4096;
// Files under this size are read whole, in one read, and parsed in memory.
const std::uintmax_t kWholeReadLimit = 64 * 1024;

// A small file in one read; false when it is larger (or unreadable), to be loaded from the file.
bool ReadWhole(const std::string& file, DcmFileFormat& fileFormat)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error || size >= kWholeReadLimit)
        return false;
    std::unique_ptr<char[]> data(new char[size]);
    {
        std::ifstream in(file, std::ios::binary);
        if (!in.read(data.get(), static_cast<std::streamsize>(size)))
            return false;
    }
    DcmInputBufferStream stream;
    stream.setBuffer(data.get(), static_cast<offile_off_t>(size));
    stream.setEos();
    fileFormat.transferInit();
    const OFCondition cond = fileFormat.read(stream, EXS_Unknown, EGL_noChange, kMaxReadLength);
    fileFormat.transferEnd();
    return cond.good();
}

// Reads the identifying values; false when the file does not load. The file is closed on return.
bool ReadInstance(const std::string& file, bool siteOption, InstanceRecord& record)
{
    DcmFileFormat fileFormat;
    // Read to the end: the site values live in private groups after the pixel data, and a stop before it
    // would be reported as a warning for every file.
    if (!ReadWhole(file, fileFormat)) {
        fileFormat.clear();
        if (fileFormat.loadFile(file.c_str(), EXS_Unknown, EGL_noChange, kMaxReadLength).bad())
            return false;
    }
    FillInstanceRecord(record, *fileFormat.getDataset(), siteOption);
    return true;
}

void ReportMoveFailure(const std::string& from, const std::string& to, int error)
{
    const std::string code = std::to_string(error);
    EventLogger::LogEvent(0, 0, PluginMsgMoveFileFailed, from.c_str(), to.c_str(), code.c_str());
}

}  // namespace

bool ProcessReceivedFile(const std::string& file, const std::string& callingAE, const std::string& calledAE,
                         bool siteOption)
{
    TK_LOG_INFO("ProcessFile, source ae title: " << callingAE << ", destination ae title: " << calledAE
                                                 << ", filename: " << file);
    InstanceRecord record;
    if (!ReadInstance(file, siteOption, record))
        return false;
    record.sourceAETitle = IsUtf8(callingAE) ? callingAE : Latin1ToUtf8(callingAE);

    StorageLocation location;
    location.filePath.clear();
    GetDicomStorageLocation(location, record);
    if (location.status != 0 || location.filePath.empty()) {
        TK_LOG_ERROR("GetDicomStorageLocation returned [" << location.status << "]");
        return false;
    }
    // A place that is not absolute or climbs out of its folders is refused as the procedure's refusal.
    if (!IsAcceptableStoragePath(location.filePath)) {
        TK_LOG_ERROR("GetDicomStorageLocation returned [" << location.status << "]");
        TK_LOG_ERROR("Storage location refused, not absolute or climbing with \"..\": " << location.filePath);
        return false;
    }
    record.relPath = location.filePath;
    record.imageId = location.imageId;

    // Most files go to a folder that exists already: its directories are made only when the move
    // finds them missing.
    int error = platform::MoveFileNoReplace(file, location.filePath);
    const size_t lastSeparator = record.relPath.find_last_of('/');
    if (error == ENOENT && lastSeparator != std::string::npos && lastSeparator > 0) {
        CreateDirectories(record.relPath.substr(0, lastSeparator));
        error = platform::MoveFileNoReplace(file, location.filePath);
    }
    if (error != 0) {
        ReportMoveFailure(file, location.filePath, error);
        return false;
    }

    std::string older;
    try {
        older = RegisterDicomFile(record);
    } catch (const std::exception&) {
        // Never unregistered at the final place: back to the temporary name, for the server to reject.
        const int back = platform::MoveFileNoReplace(location.filePath, file);
        if (back != 0)
            ReportMoveFailure(location.filePath, file, back);
        throw;
    }
    if (!older.empty())
        TK_LOG_WARNING("An older version of this DICOM Instance exists in: " << older
                                                                             << ", New file: " << location.filePath);
    return true;
}
