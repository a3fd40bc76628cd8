#pragma once

#include <string>

#include "plugin/dal/dal.h"

// How one attempt to hand a result to its requester ended.
enum class CommitDelivery {
    Sent,                // the requester answered the N-EVENT-REPORT with success
    NetworkFailed,       // the network could not be started
    AssociationRefused,  // no association: refused, unreachable or timed out
    ServiceRefused,      // associated, but Storage Commitment was not accepted
    ReportFailed         // the N-EVENT-REPORT was not answered with success
};

// Opens an association from `ourAETitle` to the requester (15-second time-outs of its own), sends the
// result (event type 1, or 2 with failures) and releases the association.
CommitDelivery DeliverCommitResult(const std::string& ourAETitle, const CommitRequest& request,
                                   const SopReferenceList& committed, const SopReferenceList& failed);
