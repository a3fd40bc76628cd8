#pragma once

#include <string>

#include "platform/file_descriptor.h"

namespace platform {

// Creates a new empty file "<folder>/<prefix><hex>.TMP" that no other thread or process has
// (O_EXCL), mode 0666 less the umask. Returns 0 and the name, or the errno value.
int CreateTempFile(const std::string& folder, const std::string& prefix, std::string& name);

// The same, with the new file left open for writing in `created`: being new (O_EXCL never follows
// a link nor takes an existing name), it is a plain file of its own that nobody else has written.
int CreateTempFile(const std::string& folder, const std::string& prefix, std::string& name,
                   FileDescriptor& created);

}  // namespace platform
