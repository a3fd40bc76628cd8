#pragma once

#include <cstdio>
#include <string>

namespace platform {

// Opens a file for writing, creating it or emptying it, mode 0666 less the umask. Never through a symbolic
// link at the name, and never a file that is not a plain file of its own (one more hard link would let the
// write land in another file). Returns 0 and the open stream, or the errno value.
int OpenFileForWriting(const std::string& name, std::FILE*& file);

}  // namespace platform
