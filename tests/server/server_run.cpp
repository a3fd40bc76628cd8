/*
 * Starts the server program as a child in a folder of its own and gives tests the means to drive
 * and watch it. The constructor copies the program and a plug-in there, writes the settings, opens
 * a datagram listener for the log and, for service runs, one for notifications, then starts the
 * child. Settings change at any time through WriteSettings, while Calls and CountCalls read
 * calls.log in the folder.
 */
#include "server_run.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace servertest {

namespace fs = std::filesystem;

// port_ starts as a free port, but the value in the settings, the caller's or that free one,
// replaces it below.
ServerRun::ServerRun(const Options& options) : port_(testsupport::FreePort()), settings_(options.settings)
{
    fs::copy_file(CORVANE_PROGRAM, dir_.File("corvane"));
    fs::permissions(dir_.File("corvane"), fs::perms::owner_all);
    if (!options.plugin.empty())
        fs::copy_file(options.plugin, dir_.File("PELTIXP.so"));
    else if (options.withPlugin)
        fs::copy_file(TEST_PLUGIN, dir_.File("PELTIXP.so"));
    fs::create_directories(dir_.File("storage/stored"));
    // Only a port chosen here may later be moved by AwaitListening.
    portOfOurs_ = !settings_.count("port");
    if (portOfOurs_)
        settings_["port"] = std::to_string(port_);
    if (!settings_.count("storage_path"))
        settings_["storage_path"] = dir_.File("storage");
    WriteSettings(settings_);
    port_ = static_cast<unsigned short>(std::stoi(settings_["port"]));
    if (options.prepare)
        options.prepare(dir_.Path());

    log_ = std::make_unique<DatagramListener>(dir_.File("log"));
    std::map<std::string, std::string> environment{{"CORVANE_SYSLOG_SOCKET", log_->Path()},
                                                   {"CORVANE_UNIT_DIR", dir_.File("units")},
                                                   {"PATH", "/usr/bin:/bin"}};
    // insert keeps existing keys, so caller entries cannot replace the log socket, unit folder or
    // PATH set above.
    environment.insert(options.environment.begin(), options.environment.end());
    std::vector<std::string> argv{dir_.File("corvane")};
    if (options.asService) {
        notify_ = std::make_unique<DatagramListener>(dir_.File("notify"));
        environment["NOTIFY_SOCKET"] = notify_->Path();
    } else if (options.arguments.empty() && !options.withoutSwitch) {
        argv.push_back("-r");
    }
    argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
    // Kept so that KillAndRestart and AwaitListening start the child again with the same command
    // and environment.
    argv_ = argv;
    environment_ = environment;
    process_ = std::make_unique<ChildProcess>(argv, environment, dir_.File("stdout"), dir_.File("stderr"));
}

void ServerRun::KillAndRestart()
{
    process_->Signal(SIGKILL);
    process_->WaitExit(10000);
    process_ = std::make_unique<ChildProcess>(argv_, environment_, dir_.File("stdout"), dir_.File("stderr"));
}

ServerRun::~ServerRun()
{
    process_.reset();
}

void ServerRun::WriteSettings(const std::map<std::string, std::string>& settings)
{
    // Keys are merged, never removed, so a key is cleared only by writing a new value.
    for (const auto& s : settings)
        settings_[s.first] = s.second;
    const std::string partial = dir_.File("test-config.ini.new");
    {
        std::ofstream out(partial);
        for (const auto& s : settings_)
            out << s.first << "=" << s.second << "\n";
    }
    // The whole file is written beside it and renamed over it, so a running server reads either
    // the old or the new settings, never a half-written file.
    fs::rename(partial, dir_.File("test-config.ini"));
}

bool ServerRun::AwaitListening(int timeoutMs)
{
    // A port another program took after it was claimed: the server says so and ends; it starts
    // again on another one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (testsupport::AwaitListens(process_->Pid(), port_, timeoutMs))
            return true;
        // A restart elsewhere is tried only when the port is ours and the child has already exited
        // with 1, saying it cannot listen on that port; WaitExit(0) checks without waiting.
        if (!portOfOurs_ || process_->WaitExit(0) != std::optional<int>(1) ||
            Output().find("Cannot listen on port " + std::to_string(port_)) == std::string::npos)
            return false;
        port_ = testsupport::FreePort();
        WriteSettings({{"port", std::to_string(port_)}});
        process_ = std::make_unique<ChildProcess>(argv_, environment_, dir_.File("stdout"), dir_.File("stderr"));
    }
    return false;
}

std::string ServerRun::Peer() const
{
    return "127.0.0.1 " + std::to_string(port_);
}

std::vector<std::string> ServerRun::Calls() const
{
    std::vector<std::string> calls;
    std::istringstream in(ReadFile(dir_.File("calls.log")));
    for (std::string line; std::getline(in, line);)
        calls.push_back(line);
    return calls;
}

int ServerRun::CountCalls(const std::string& prefix) const
{
    int n = 0;
    for (const auto& call : Calls())
        n += call.compare(0, prefix.size(), prefix) == 0;
    return n;
}

bool ServerRun::AwaitNotification(const std::string& line, int timeoutMs)
{
    // Only for service runs, since notify_ is created only then; each datagram waits up to
    // timeoutMs, and datagrams read here are gone for later calls but stay in notifications_.
    while (auto datagram = notify_->Receive(timeoutMs)) {
        notifications_ += "[" + *datagram + "]";
        std::istringstream lines(*datagram);
        for (std::string l; std::getline(lines, l);)
            if (l == line)
                return true;
    }
    return false;
}

int ServerRun::ThreadCount() const
{
    std::istringstream in(ReadFile("/proc/" + std::to_string(process_->Pid()) + "/status"));
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, 8, "Threads:") == 0)
            return std::stoi(line.substr(8));
    return -1;
}

}  // namespace servertest
