/*
 * Starts real peers on loopback for the requesting side's tests and reads back what they recorded.
 * ScriptedPeer launches the scripted peer with a record folder and waits for READY in its output.
 * Its readers then parse requests.txt, association.txt and the per-request .dcm files from that
 * folder. StoreScp and QueryRetrieveScp run DCMTK's storescp and dcmqrscp on a claimed free port
 * and wait until the process listens. QueryRetrieveScp first indexes the given files with dcmqridx
 * and writes a configuration naming each destination.
 */
#include "scu_peers.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace scutest {

namespace {

// A missing or unreadable file yields no lines rather than an error, so readers called before the
// peer wrote anything return empty results.
std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Consecutive separators give empty parts, while a trailing separator adds none: "a,,b" gives
// three parts, "a," gives one.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

// Returns what follows "key=" when the word starts with it, else an empty string; Field("pc=3",
// "pc") gives "3", and a missing key makes the std::stoi callers throw std::invalid_argument.
std::string Field(const std::string& word, const std::string& key)
{
    return word.compare(0, key.size() + 1, key + "=") == 0 ? word.substr(key.size() + 1) : std::string();
}

}  // namespace

unsigned short FreeShortPort()
{
    // Spread the start so that tests running side by side seldom try the same claim.
    const unsigned start = static_cast<unsigned>(::getpid() % 7000);
    for (unsigned i = 0; i < 7000; ++i) {
        const auto port = static_cast<unsigned short>(2000 + (start + i) % 7000);
        if (testsupport::ClaimPort(port))
            return port;
    }
    throw std::runtime_error("no free port below 10000");
}

unsigned short FreePortWithFreeTenth()
{
    // Ports of 20007 to 32767: both below the kernel's own range.
    const unsigned start = static_cast<unsigned>(::getpid() % 1277);
    for (unsigned i = 0; i < 1277; ++i) {
        // Each tenth t in 2000..3276 pairs with port t*10+7, so ports run 20007..32767 and their
        // first four digits are t; t = 2500 pairs 2500 with 25007, and both claims must succeed.
        const unsigned tenth = 2000 + (start + i) % 1277;
        const auto port = static_cast<unsigned short>(tenth * 10 + 7);
        if (testsupport::ClaimPort(static_cast<unsigned short>(tenth)) && testsupport::ClaimPort(port))
            return port;
    }
    throw std::runtime_error("no free port pair");
}

ScriptedPeer::ScriptedPeer(const std::string& options, unsigned short port)
    : port_(port ? port : testsupport::FreePort())
{
    process_.reset(new testsupport::BackgroundProcess(std::string(SCRIPTED_PEER) + " --port " +
                                                      std::to_string(port_) + " --record " + dir_.Path() + " " +
                                                      options));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls the output every 10 ms for READY; after 30 seconds the constructor throws with the
    // output gathered so far.
    while (process_->Output().find("READY") == std::string::npos) {
        if (std::chrono::steady_clock::now() > end)
            throw std::runtime_error("scripted peer did not start: " + process_->Output());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::vector<PeerRequest> ScriptedPeer::Requests() const
{
    std::vector<PeerRequest> requests;
    for (const std::string& line : ReadLines(dir_.File("requests.txt"))) {
        const std::vector<std::string> words = Split(line, ' ');
        // Request lines need nine positional words: sequence, kind, then id, pc, class, instance,
        // extra, ts and data as key=value pairs; shorter lines, such as notes, are skipped.
        if (words.size() < 9)
            continue;
        PeerRequest request;
        request.sequence = std::stoi(words[0]);
        request.kind = words[1];
        request.messageID = std::stoi(Field(words[2], "id"));
        request.contextID = std::stoi(Field(words[3], "pc"));
        request.sopClassUID = Field(words[4], "class");
        request.sopInstanceUID = Field(words[5], "instance");
        request.extra = std::stoi(Field(words[6], "extra"));
        request.transferSyntax = Field(words[7], "ts");
        // Only the exact value "1" counts as data having come with the request.
        request.data = Field(words[8], "data") == "1";
        requests.push_back(request);
    }
    return requests;
}

std::vector<std::string> ScriptedPeer::Notes() const
{
    std::vector<std::string> notes;
    for (const std::string& line : ReadLines(dir_.File("requests.txt")))
        if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0])))
            notes.push_back(line);
    return notes;
}

std::vector<PeerContext> ScriptedPeer::Contexts() const
{
    std::vector<PeerContext> contexts;
    for (const std::string& line : ReadLines(dir_.File("association.txt"))) {
        const std::vector<std::string> words = Split(line, ' ');
        // Only lines of at least four words beginning with "context" are read: id, abstract
        // syntax, then a comma-separated list of transfer syntaxes.
        if (words.size() < 4 || words[0] != "context")
            continue;
        PeerContext context;
        context.id = std::stoi(words[1]);
        context.abstractSyntax = words[2];
        context.transferSyntaxes = Split(words[3], ',');
        contexts.push_back(context);
    }
    return contexts;
}

std::string ScriptedPeer::AssociationValue(const std::string& key) const
{
    for (const std::string& line : ReadLines(dir_.File("association.txt")))
        if (line.compare(0, key.size() + 1, key + " ") == 0)
            return line.substr(key.size() + 1);
    return std::string();
}

std::unique_ptr<DcmFileFormat> ScriptedPeer::Dataset(int sequence) const
{
    std::unique_ptr<DcmFileFormat> file(new DcmFileFormat);
    // Reads "<sequence>.dcm" from the record folder; a file that is absent or fails to load gives
    // null.
    if (file->loadFile(dir_.File(std::to_string(sequence) + ".dcm").c_str()).bad())
        return nullptr;
    return file;
}

StoreScp::StoreScp(const std::string& aeTitle, const std::string& options) : port_(testsupport::FreePort())
{
    process_.reset(new testsupport::BackgroundProcess(std::string(STORESCP) + " -aet " + aeTitle + " -od " +
                                                      dir_.Path() + " +B " + options + " " + std::to_string(port_)));
    // The constructor throws with the process output unless AwaitListens reports the process
    // listening on the port.
    if (!testsupport::AwaitListens(process_->Pid(), port_))
        throw std::runtime_error("storescp did not start: " + process_->Output());
}

std::vector<std::string> StoreScp::ReceivedFiles() const
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
        if (entry.is_regular_file() && entry.path().extension() != ".cfg")
            files.push_back(entry.path().string());
    return files;
}

QueryRetrieveScp::QueryRetrieveScp(const std::vector<std::string>& files, const std::vector<Destination>& destinations)
    : port_(testsupport::FreePort())
{
    const std::string database = dir_.File("db");
    std::filesystem::create_directory(database);
    std::string command = std::string(DCMQRIDX) + " " + database;
    for (const std::string& file : files)
        command += " " + file;
    // A nonzero exit of dcmqridx throws with its output before any configuration is written.
    const testsupport::ProcessResult indexed = testsupport::Run(command);
    if (indexed.exitCode != 0)
        throw std::runtime_error("dcmqridx failed: " + indexed.output);

    std::ofstream config(dir_.File("dcmqrscp.cfg"));
    // Each destination becomes a host table entry named after its port: {"STORE", 11112} writes
    // "peer11112 = (STORE, localhost, 11112)". The AE table then serves the database under the
    // title QRSCP.
    config << "NetworkTCPPort = " << port_ << "\n"
           << "MaxPDUSize = 16384\nMaxAssociations = 16\n"
           << "HostTable BEGIN\n";
    for (const Destination& destination : destinations)
        config << "peer" << destination.port << " = (" << destination.aeTitle << ", localhost, " << destination.port
               << ")\n";
    config << "HostTable END\nVendorTable BEGIN\nVendorTable END\nAETable BEGIN\n"
           << "QRSCP " << database << " RW (200, 1024mb) ANY\n"
           << "AETable END\n";
    // The stream is closed before dcmqrscp starts, so its configuration is fully written when the
    // process reads it.
    config.close();

    process_.reset(new testsupport::BackgroundProcess(std::string(DCMQRSCP) + " -c " +
                                                      dir_.File("dcmqrscp.cfg")));
    if (!testsupport::AwaitListens(process_->Pid(), port_))
        throw std::runtime_error("dcmqrscp did not start: " + process_->Output());
}

}  // namespace scutest
