#pragma once

#include <string>

class DcmDataset;

// A new status detail holding the reason as Error Comment (0000,0902), cut to the 64 bytes of an LO on a
// whole UTF-8 character; owned by the caller (the library deletes it after sending). Null when it can't
// be made.
DcmDataset* ErrorComment(const std::string& why);
