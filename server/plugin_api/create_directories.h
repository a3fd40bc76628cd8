#pragma once

#include <string>

// Creates every folder along the path, from the left ("/" separates). Stops with false at the
// first creation that fails for a reason other than an existing folder.
bool CreateDirectories(const std::string& path);
