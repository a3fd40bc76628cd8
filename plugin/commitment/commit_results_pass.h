#pragma once

#include <atomic>
#include <string>

#include "plugin/dal/dal.h"

// One pass over the storage-commitment requests that the database lists as unfinished: each result
// that is this pass's goes to its requester on an association of its own, and the outcome is recorded.
// What it costs follows the unfinished requests alone, never the finished ones kept beside them.
class CommitResultsPass {
public:
    CommitResultsPass(DAL& dal, const std::string& ourAETitle, const std::string& storagePath);

    // Ends before the next request once `stopping` is set.
    void Run(const std::atomic<bool>& stopping);

private:
    void SendResult(const CommitRequest& request);
    void RecordFailedAttempt(int scmId);

    DAL& dal_;
    const std::string ourAETitle_;
    const std::string storagePath_;
};
