/*
 * Checks each committed instance against its recorded file paths and moves any instance without a
 * regular file in place to the failed list. It then flushes the storage folder's file system, but
 * only when something is still committed.
 */
#include "plugin/commitment/committed_files.h"

#include <cstring>
#include <filesystem>
#include <list>

#include "plugin/commitment/commit_statements.h"
#include "platform/file_system_sync.h"
#include "toolkit/log/logger.h"

namespace {

bool AnyFileInPlace(const std::string& storagePath, const std::list<std::string>& paths)
{
    for (const std::string& path : paths) {
        if (path.empty())
            continue;
        // A path starting with '/' is used as it is; any other is joined to the storage folder,
        // e.g. "a/b.dcm" under "/data" becomes "/data/a/b.dcm".
        const std::string full = path[0] == '/' ? path : storagePath + "/" + path;
        std::error_code error;
        // The error_code overload reports an unreadable path as false instead of throwing.
        if (std::filesystem::is_regular_file(full, error))
            return true;
    }
    return false;
}

}  // namespace

void ConfirmCommittedFiles(DAL& dal, const std::string& storagePath, SopReferenceList& committed,
                           SopReferenceList& failed)
{
    for (auto it = committed.begin(); it != committed.end();) {
        std::list<std::string> paths;
        GetStoredFilePaths(dal, it->first, it->second, paths);
        if (AnyFileInPlace(storagePath, paths)) {
            ++it;
            continue;
        }
        TK_LOG_WARNING("Storage Commitment: no file in place for SOP Instance UID: " << it->second);
        // The iterator moves on before splice, which relinks the node into failed without copying
        // it.
        auto missing = it++;
        failed.splice(failed.end(), committed, missing);
    }
    // With nothing left committed, no flush is needed.
    if (committed.empty())
        return;
    const int error = platform::SyncFileSystemOf(storagePath);
    if (error != 0) {
        TK_LOG_ERROR("Storage Commitment: cannot flush the storage folder " << storagePath << ": "
                                                                         << std::strerror(error));
        // Every remaining committed instance moves to failed in one splice.
        failed.splice(failed.end(), committed);
    }
}
