#pragma once

#include <string>

namespace platform {

// Absolute path of the running program; empty when it cannot be had.
std::string ProgramPath();

}  // namespace platform
