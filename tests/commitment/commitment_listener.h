#pragma once

#include <memory>
#include <string>

#include "support/test_support.h"

namespace commitmenttest {

// The independent dcmjs-dimse requester's listening side (tests/peer/commitment_listener.js) on a free
// loopback port. Mode: "accept", "verification-only" or "reject".
class CommitmentListener {
public:
    explicit CommitmentListener(const std::string& mode = "accept");
    unsigned short Port() const { return port_; }
    // Its lines so far: "association ...", "event-report ...", "rejected".
    std::string Output() const { return process_->Output(); }
    int Count(const std::string& prefix) const;

private:
    unsigned short port_;
    std::unique_ptr<testsupport::BackgroundProcess> process_;
};

}  // namespace commitmenttest
