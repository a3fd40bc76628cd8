#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/association/sop_reference_list.h"

// The two texts in which a storage-commitment result that a peer sent crosses to the
// configuration: committed items as "class;instance;", failed items as "class;instance;reason;",
// all items joined without a further separator. The server writes them, the plug-in reads them.

// One item of a received result. An empty UID is an absent one.
struct CommitResultItem {
    std::string sopClassUID;
    std::string sopInstanceUID;
    std::optional<uint16_t> failureReason;  // failed items only; absent is written as 0
};

// Items the reader could not pair up again (a UID absent or holding ";") are left out with a warning.
std::string WriteCommittedText(const std::vector<CommitResultItem>& items);
std::string WriteFailedText(const std::vector<CommitResultItem>& items);

struct FailedCommitItem {
    std::string sopClassUID;
    std::string sopInstanceUID;
    uint16_t failureReason;
};

// Empty fields are skipped; an incomplete group at the end is ignored. A reason is read as a
// decimal number (leading blanks and a sign allowed, the first other character ends it, none
// reads as 0) and kept modulo 65536. A null text reads as empty.
SopReferenceList ReadCommittedText(const char* text);
std::vector<FailedCommitItem> ReadFailedText(const char* text);
