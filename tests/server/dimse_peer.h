#pragma once

#include <memory>
#include <string>

#include "support/test_support.h"

namespace servertest {

// Runs the independent dcmjs-dimse requester (tests/peer/dimse_peer.js) against a server on
// loopback with the script given as JSON text; its output holds one line per outcome.
testsupport::ProcessResult RunDimsePeer(unsigned short port, const std::string& scriptJson,
                                        const std::string& callingAE = "PEER", const std::string& calledAE = "TESTSCP");

// The same requester running beside the test, its script written to `scriptFile` first.
std::unique_ptr<testsupport::BackgroundProcess> StartDimsePeer(unsigned short port, const std::string& scriptJson,
                                                               const std::string& scriptFile,
                                                               const std::string& callingAE = "PEER",
                                                               const std::string& calledAE = "TESTSCP");

}  // namespace servertest
