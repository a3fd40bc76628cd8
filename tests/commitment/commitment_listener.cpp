/*
 * Runs the Node commitment listener script as a background process on a free port and waits up to
 * 30 seconds for it to listen. Count then tallies its output lines by prefix.
 */
#include "commitment_listener.h"

#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace commitmenttest {

namespace {

std::string PeerFolder()
{
    const std::string folder = std::filesystem::path(DIMSE_PEER_SCRIPT).parent_path().string();
    if (!std::filesystem::exists(folder + "/node_modules/dcmjs-dimse"))
        throw std::runtime_error("dcmjs-dimse is not installed in " + folder + ": run scripts/install-deps.sh");
    return folder;
}

}  // namespace

CommitmentListener::CommitmentListener(const std::string& mode) : port_(testsupport::FreePort())
{
    // Called only for its check, so a missing dcmjs-dimse install fails with a clear message; the
    // folder it returns is unused.
    PeerFolder();
    process_.reset(new testsupport::BackgroundProcess(std::string(NODE_PROGRAM) + " " + COMMITMENT_LISTENER_SCRIPT +
                                                      " " + std::to_string(port_) + " " + mode));
    if (!testsupport::AwaitListens(process_->Pid(), port_, 30000))
        throw std::runtime_error("the commitment listener didn't start: " + Output());
}

int CommitmentListener::Count(const std::string& prefix) const
{
    std::istringstream lines(Output());
    int n = 0;
    for (std::string line; std::getline(lines, line);)
        n += line.compare(0, prefix.size(), prefix) == 0;
    return n;
}

}  // namespace commitmenttest
