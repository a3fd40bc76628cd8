#pragma once

#include <string>

namespace platform {

// Flushes everything written to the file system that holds `path` (a file or a directory) to stable
// storage, in one call however many files were written. Returns 0 or the errno value.
int SyncFileSystemOf(const std::string& path);

}  // namespace platform
