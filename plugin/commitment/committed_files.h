#pragma once

#include <string>

#include "plugin/dal/dal.h"

// "Committed" is a promise to keep: an instance stays committed only when a file of it is on record
// and in place (an absolute path, or one below the storage folder); the others move to the failed
// list. Before the result names anything committed, the storage folder's file system is flushed to
// stable storage once; when that fails, nothing is answered committed.
void ConfirmCommittedFiles(DAL& dal, const std::string& storagePath, SopReferenceList& committed,
                           SopReferenceList& failed);
