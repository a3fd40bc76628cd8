/*
 * Deletes stale temporary files from a folder, checking each entry's name, then its type, then its
 * age. Every filesystem call takes an error_code, so an entry that vanishes or cannot be read is
 * skipped instead of throwing.
 */
#include "server/run/leftover_temp_files.h"

#include <filesystem>
#include <system_error>

#include "toolkit/log/logger.h"

namespace fs = std::filesystem;

namespace {

bool IsOurTempFileName(const std::string& name)
{
    const std::string prefix = "QWD";
    const std::string suffix = ".TMP";
    // The name must be strictly longer than prefix plus suffix, so "QWD.TMP" alone does not match.
    // The comparison is case-sensitive.
    return name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

void RemoveLeftoverTempFiles(const std::string& folder, int idleSeconds)
{
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error)
        return;  // no folder yet: nothing left over
    // With idleSeconds 300, a file written 299 seconds ago is kept, while one written exactly 300
    // seconds ago is removed.
    const auto oldest = fs::file_time_type::clock::now() - std::chrono::seconds(idleSeconds);
    for (const fs::directory_entry& entry : entries) {
        if (!IsOurTempFileName(entry.path().filename().string()) || !entry.is_regular_file(error))
            continue;
        const auto written = entry.last_write_time(error);
        if (error || written > oldest)
            continue;
        // If remove returns false with no error, the file was already gone, and nothing is logged.
        if (fs::remove(entry.path(), error))
            TK_LOG_INFO("Removed leftover temporary file " << entry.path().string());
        else if (error)
            TK_LOG_ERROR("Cannot remove leftover temporary file " << entry.path().string() << ": " << error.message());
    }
}
