#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "datagram_listener.h"
#include "service_events.h"
#include "support/test_support.h"

namespace servertest {

// The real server program run from a folder of its own, beside the test configuration plug-in,
// on a free port; its events go to a test log socket.
class ServerRun {
public:
    struct Options {
        std::map<std::string, std::string> settings;  // test-config.ini
        bool asService = false;                        // else "-r"
        bool withPlugin = true;
        std::string plugin;                 // a file to copy as PELTIXP.so instead of the test plug-in
        std::vector<std::string> arguments;  // instead of "-r" (console) or none (service)
        bool withoutSwitch = false;          // no argument, and no service manager either
        std::function<void(const std::string& folder)> prepare;  // run in the folder before the start
        std::map<std::string, std::string> environment;  // added to the server's
    };

    explicit ServerRun(const Options& options);
    ServerRun() : ServerRun(Options()) {}
    ~ServerRun();

    // Waits until the program itself listens on its port; false when it ends first or after the timeout.
    // A program that cannot listen on a port of the run's choosing starts again on another one.
    bool AwaitListening(int timeoutMs = 10000);
    // Kills the program (SIGKILL: nothing of it runs on) unless it has ended, and starts it again in
    // the same folder; its output starts anew.
    void KillAndRestart();
    void WriteSettings(const std::map<std::string, std::string>& settings);

    unsigned short Port() const { return port_; }
    const std::string& Folder() const { return dir_.Path(); }
    std::string Storage() const { return dir_.File("storage"); }
    std::string Peer() const;  // "127.0.0.1 <port>" for the DCMTK tools
    ChildProcess& Process() { return *process_; }
    std::string Output() const { return ReadFile(dir_.File("stdout")) + ReadFile(dir_.File("stderr")); }
    std::vector<std::string> Calls() const;
    int CountCalls(const std::string& prefix) const;
    LoggedEvent NextEvent(int timeoutMs = 5000) { return servertest::NextEvent(*log_, timeoutMs); }
    // Notifications until one equals `line`.
    bool AwaitNotification(const std::string& line, int timeoutMs = 5000);
    // Every notification read so far, each in brackets.
    const std::string& Notifications() const { return notifications_; }
    int ThreadCount() const;

private:
    testsupport::TempDir dir_;
    unsigned short port_;
    bool portOfOurs_ = false;  // chosen by the run, not given in the settings
    std::map<std::string, std::string> settings_;
    std::unique_ptr<DatagramListener> log_;
    std::unique_ptr<DatagramListener> notify_;
    std::vector<std::string> argv_;
    std::map<std::string, std::string> environment_;
    std::unique_ptr<ChildProcess> process_;
    std::string notifications_;
};

using testsupport::Eventually;

}  // namespace servertest
