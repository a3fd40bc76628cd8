/*
 * Launches the Node.js DIMSE requester script against a server on loopback, either waiting for it
 * to finish or leaving it running beside the test. Both paths write the JSON script to a file
 * first. They then pass host, port, calling AE title, called AE title and that file on the command
 * line, in that order. Only the waiting path first checks that the dcmjs-dimse package sits in the
 * script's own folder.
 */
#include "dimse_peer.h"

#include <filesystem>
#include <fstream>

namespace servertest {

testsupport::ProcessResult RunDimsePeer(unsigned short port, const std::string& scriptJson,
                                        const std::string& callingAE, const std::string& calledAE)
{
    const std::string peerFolder = std::filesystem::path(DIMSE_PEER_SCRIPT).parent_path().string();
    // The package is looked for under node_modules in the folder that holds the script, not in the
    // working directory.
    if (!std::filesystem::exists(peerFolder + "/node_modules/dcmjs-dimse")) {
        // A default result whose output carries the reason, so a test that prints the output shows
        // why the peer never ran.
        testsupport::ProcessResult missing;
        missing.output = "dcmjs-dimse is not installed in " + peerFolder + ": run scripts/install-deps.sh";
        return missing;
    }
    testsupport::TempDir dir;
    const std::string script = dir.File("script.json");
    // The temporary ofstream is flushed and closed at the end of this statement, so the file is
    // complete before node is started.
    std::ofstream(script) << scriptJson;
    // timeout stops the peer after 120 seconds so a stuck exchange cannot hang the test; dir is
    // still alive while Run executes, so the script file exists throughout.
    return testsupport::Run(std::string("timeout 120 ") + NODE_PROGRAM + " " + DIMSE_PEER_SCRIPT + " 127.0.0.1 " +
                            std::to_string(port) + " " + callingAE + " " + calledAE + " " + script);
}

std::unique_ptr<testsupport::BackgroundProcess> StartDimsePeer(unsigned short port, const std::string& scriptJson,
                                                               const std::string& scriptFile,
                                                               const std::string& callingAE, const std::string& calledAE)
{
    // The caller chooses the file and how long it lives, since the process keeps running after
    // this returns; unlike RunDimsePeer, no timeout wraps this command.
    std::ofstream(scriptFile) << scriptJson;
    return std::make_unique<testsupport::BackgroundProcess>(std::string(NODE_PROGRAM) + " " + DIMSE_PEER_SCRIPT +
                                                            " 127.0.0.1 " + std::to_string(port) + " " + callingAE +
                                                            " " + calledAE + " " + scriptFile);
}

}  // namespace servertest
