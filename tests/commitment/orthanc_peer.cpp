/*
 * Starts an Orthanc process from a JSON configuration written into a temporary folder. It then
 * waits until both the DICOM and HTTP ports listen and the REST interface answers. Get and Post
 * drive that REST interface through curl on loopback and return only the response body.
 */
#include "orthanc_peer.h"

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace commitmenttest {

OrthancPeer::OrthancPeer(const std::string& serverAETitle, unsigned short serverPort)
    : dicomPort_(testsupport::FreePort()), httpPort_(testsupport::FreePort())
{
    const std::string config = dir_.File("orthanc.json");
    // Storage and index share one folder, and the single modality entry points at the server under
    // test on loopback.
    std::ofstream(config) << "{\n"
                          << "  \"Name\": \"ORTHANCPEER\",\n"
                          << "  \"StorageDirectory\": \"" << dir_.File("db") << "\",\n"
                          << "  \"IndexDirectory\": \"" << dir_.File("db") << "\",\n"
                          << "  \"DicomAet\": \"ORTHANCPEER\",\n"
                          << "  \"DicomPort\": " << dicomPort_ << ",\n"
                          << "  \"HttpPort\": " << httpPort_ << ",\n"
                          << "  \"RemoteAccessAllowed\": false,\n"
                          << "  \"AuthenticationEnabled\": false,\n"
                          << "  \"Plugins\": [],\n"
                          << "  \"DicomModalities\": {\"corvane\": [\"" << serverAETitle << "\", \"127.0.0.1\", "
                          << serverPort << "]}\n"
                          << "}\n";
    process_.reset(new testsupport::BackgroundProcess(std::string(ORTHANC_PROGRAM) + " " + config));
    // Each port gets up to 30 s; a timeout throws with the process output so the failure shows
    // why.
    if (!testsupport::AwaitListens(process_->Pid(), dicomPort_, 30000) ||
        !testsupport::AwaitListens(process_->Pid(), httpPort_, 30000))
        throw std::runtime_error("Orthanc didn't start: " + Output());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // A listening port does not yet mean a working REST service, so /system is polled every 100 ms
    // until its answer names DicomAet, for at most 30 s more.
    while (Get("/system").find("\"DicomAet\"") == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("Orthanc didn't start: " + Output());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

std::string OrthancPeer::Get(const std::string& path) const
{
    // --max-time 10 stops a hung request from blocking the test; only curl's output is kept.
    return testsupport::Run("curl -s --max-time 10 http://127.0.0.1:" + std::to_string(httpPort_) + path).output;
}

std::string OrthancPeer::Post(const std::string& path, const std::string& body) const
{
    // The body goes through a file and --data-binary, so its quotes and newlines need no shell
    // escaping; the same file is rewritten on each call.
    const std::string file = dir_.File("body.json");
    std::ofstream(file) << body;
    return testsupport::Run("curl -s --max-time 30 -X POST --data-binary @" + file + " http://127.0.0.1:" +
                            std::to_string(httpPort_) + path)
        .output;
}

}  // namespace commitmenttest
