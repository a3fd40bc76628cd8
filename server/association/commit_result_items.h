#pragma once

#include <vector>

#include "server/plugin_api/commit_result_text.h"

class DcmItem;
class DcmTagKey;

// The items of one sequence of a storage-commitment result that a peer sent: Referenced SOP
// Sequence (committed) or Failed SOP Sequence (with reasons). An absent sequence has no items;
// an item's absent UID is left empty and its absent reason unset. False when something other
// than a sequence stands under the tag.
bool ReadCommitResultItems(DcmItem& eventInformation, const DcmTagKey& sequenceTag, bool withReason,
                           std::vector<CommitResultItem>& items);
