#pragma once

#include <string>

namespace platform {

// True when standard error is the journal stream the service manager connected
// (JOURNAL_STREAM names the device and inode of standard error).
bool StandardErrorIsJournal();

// Writes the text to standard error in one write.
void WriteStandardError(const std::string& text);

}  // namespace platform
