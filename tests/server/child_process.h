#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace servertest {

// A program started with extra environment variables, its standard output and error in files;
// killed on destruction if still running.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                 const std::string& stdoutFile, const std::string& stderrFile);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int Pid() const { return pid_; }
    void Signal(int signal) const;
    void Queue(int signal, int value) const;
    // Exit code, or nothing when it has not ended in time or ended by a signal.
    std::optional<int> WaitExit(int timeoutMs);

private:
    int pid_;
};

std::string ReadFile(const std::string& path);

}  // namespace servertest
