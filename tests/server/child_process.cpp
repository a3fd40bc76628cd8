/*
 * Starts a program with fork and execve, using a prepared environment and sending its standard
 * output and error to files, then lets a test signal it, wait for its exit code and read the files
 * back. The process id is the only state. Once WaitExit reaps the child, the id becomes -1, and
 * Signal, Queue and the destructor then do nothing.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace servertest {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                           const std::string& stdoutFile, const std::string& stderrFile)
{
    // Everything is prepared before the fork: the child only redirects and executes.
    std::vector<std::string> variables;
    // Inherited variables are kept unless named NOTIFY_SOCKET or JOURNAL_STREAM or given in
    // environment, so each given name appears once, with the given value.
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        std::string name = entry.substr(0, entry.find('='));
        if (name != "NOTIFY_SOCKET" && name != "JOURNAL_STREAM" && !environment.count(name))
            variables.push_back(entry);
    }
    for (const auto& entry : environment)
        variables.push_back(entry.first + "=" + entry.second);
    // These pointers aim into the strings of variables and arguments, which stay alive and
    // unchanged until execve.
    std::vector<char*> envp;
    for (std::string& v : variables)
        envp.push_back(&v[0]);
    envp.push_back(nullptr);
    std::vector<std::string> arguments(argv);
    std::vector<char*> args;
    for (std::string& a : arguments)
        args.push_back(&a[0]);
    args.push_back(nullptr);

    // O_CLOEXEC keeps these descriptors out of the program. The dup2 copies on 1 and 2 do not
    // carry that flag, so only the copies survive execve.
    int out = ::open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int err = ::open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0 || err < 0)
        throw std::runtime_error("cannot open output files");
    // If execve fails, the child leaves with status 127 through _exit, which skips atexit handlers
    // and flushing the parent's copied stdio buffers.
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(out);
    ::close(err);
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
}

ChildProcess::~ChildProcess()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

// Once the program has ended and was reaped, its id is -1: kill(-1) would reach every process.
void ChildProcess::Signal(int signal) const
{
    if (pid_ > 0)
        ::kill(pid_, signal);
}

void ChildProcess::Queue(int signal, int value) const
{
    if (pid_ <= 0)
        return;
    sigval v {};
    v.sival_int = value;
    ::sigqueue(pid_, signal, v);
}

// Polls with WNOHANG every 10 ms until the child is reaped or the deadline passes, so a timeoutMs
// of 0 checks about once. Reaping sets pid_ to -1 even when a signal ended the child.
std::optional<int> ChildProcess::WaitExit(int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (pid_ > 0) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            if (WIFEXITED(status))
                return WEXITSTATUS(status);
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace servertest
