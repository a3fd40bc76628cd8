#pragma once

#include <memory>
#include <string>

#include "support/test_support.h"

namespace commitmenttest {

// Orthanc, an independent DICOM server, run from a folder of its own as a storage-commitment requester:
// AE title ORTHANCPEER on free DICOM and HTTP ports (loopback only, no plug-ins), knowing the server
// under test as modality "corvane".
class OrthancPeer {
public:
    OrthancPeer(const std::string& serverAETitle, unsigned short serverPort);
    unsigned short DicomPort() const { return dicomPort_; }
    // A REST call; answers the body.
    std::string Get(const std::string& path) const;
    std::string Post(const std::string& path, const std::string& body) const;
    std::string Output() const { return process_->Output(); }

private:
    testsupport::TempDir dir_;
    unsigned short dicomPort_;
    unsigned short httpPort_;
    std::unique_ptr<testsupport::BackgroundProcess> process_;
};

}  // namespace commitmenttest
