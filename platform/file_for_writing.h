#pragma once

#include <string>

#include "platform/file_descriptor.h"

namespace platform {

// Opens a file for writing, creating it or emptying it, mode 0666 less the umask. Never through a symbolic
// link at the name, and never a file that is not a plain file of its own (one more hard link would let the
// write land in another file). Returns 0 and the open descriptor, or the errno value.
int OpenFileForWriting(const std::string& name, FileDescriptor& file);

}  // namespace platform
