#include "scu_peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace scutest {

namespace {

std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

std::string Field(const std::string& word, const std::string& key)
{
    return word.compare(0, key.size() + 1, key + "=") == 0 ? word.substr(key.size() + 1) : std::string();
}

bool CanBind(unsigned short port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(port);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return free;
}

}  // namespace

bool WaitForPort(unsigned short port, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (up)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

unsigned short FreeShortPort()
{
    // Spread the start so that tests running side by side seldom race for one port.
    const unsigned start = 2000 + static_cast<unsigned>(::getpid() % 7000);
    for (unsigned i = 0; i < 7000; ++i) {
        const auto port = static_cast<unsigned short>(2000 + (start - 2000 + i) % 7000);
        if (CanBind(port))
            return port;
    }
    throw std::runtime_error("no free port below 10000");
}

unsigned short FreePortWithFreeTenth()
{
    const unsigned start = 1024 + static_cast<unsigned>(::getpid() % 5000);
    for (unsigned i = 0; i < 5000; ++i) {
        const unsigned tenth = 1024 + (start - 1024 + i) % 5000;
        const auto port = static_cast<unsigned short>(tenth * 10 + 7);
        if (CanBind(static_cast<unsigned short>(tenth)) && CanBind(port))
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
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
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
    if (file->loadFile(dir_.File(std::to_string(sequence) + ".dcm").c_str()).bad())
        return nullptr;
    return file;
}

StoreScp::StoreScp(const std::string& aeTitle, const std::string& options) : port_(testsupport::FreePort())
{
    process_.reset(new testsupport::BackgroundProcess(std::string(STORESCP) + " -aet " + aeTitle + " -od " +
                                                      dir_.Path() + " +B " + options + " " + std::to_string(port_)));
    if (!WaitForPort(port_))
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
    const testsupport::ProcessResult indexed = testsupport::Run(command);
    if (indexed.exitCode != 0)
        throw std::runtime_error("dcmqridx failed: " + indexed.output);

    std::ofstream config(dir_.File("dcmqrscp.cfg"));
    config << "NetworkTCPPort = " << port_ << "\n"
           << "MaxPDUSize = 16384\nMaxAssociations = 16\n"
           << "HostTable BEGIN\n";
    for (const Destination& destination : destinations)
        config << "peer" << destination.port << " = (" << destination.aeTitle << ", localhost, " << destination.port
               << ")\n";
    config << "HostTable END\nVendorTable BEGIN\nVendorTable END\nAETable BEGIN\n"
           << "QRSCP " << database << " RW (200, 1024mb) ANY\n"
           << "AETable END\n";
    config.close();

    process_.reset(new testsupport::BackgroundProcess(std::string(DCMQRSCP) + " -c " +
                                                      dir_.File("dcmqrscp.cfg")));
    if (!WaitForPort(port_))
        throw std::runtime_error("dcmqrscp did not start: " + process_->Output());
}

}  // namespace scutest
