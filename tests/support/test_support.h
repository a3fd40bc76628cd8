#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "toolkit/log/logger.h"

namespace testsupport {

// Text checks of test output. Count: the non-overlapping occurrences of `part`, left to right, as
// find() advancing by its length finds them ("aaaa" holds "aa" twice); an empty part counts 0.
int Count(const std::string& text, const std::string& part);
bool Has(const std::string& text, const std::string& part);

// Polls `condition` every 20 ms until it holds or the timeout passes.
bool Eventually(const std::function<bool()>& condition, int timeoutMs = 10000);

// A TCP port that nothing listens on and that no other test takes: below the range the kernel hands
// out for port 0 and outgoing connections, and claimed for the life of this process (a lock file that
// every test process honours).
unsigned short FreePort();
// Claims `port` as FreePort does; false when another test holds it or something is bound to it.
bool ClaimPort(unsigned short port);
// True when something holds the loopback port: a test of the bind, leaving no connection to wait out.
bool PortTaken(unsigned short port);
// True when process `pid` itself listens on the TCP port: the word of the test's own server or peer,
// not of whatever else may answer there.
bool Listens(int pid, unsigned short port);
// Waits until process `pid` listens on the port; false when it ends first or after the timeout.
bool AwaitListens(int pid, unsigned short port, int timeoutMs = 20000);

// A fresh directory under the build's temporary area, removed on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct ProcessResult {
    int exitCode = -1;
    std::string output;  // stdout and stderr together
};

// Runs a command line through /bin/sh, waits for it and collects its output.
ProcessResult Run(const std::string& command);

// A child process running in the background, killed on destruction.
class BackgroundProcess {
public:
    explicit BackgroundProcess(const std::string& command);
    ~BackgroundProcess();
    int Wait();  // exit code
    int Pid() const { return pid_; }
    std::string Output() const;

private:
    int pid_;
    std::string outputFile_;
};

// Writes a small image file (16x16, 16 bit) with the given identity; returns false on failure.
struct TestImage {
    std::string sopClassUID = "1.2.840.10008.5.1.4.1.1.2";  // CT
    std::string sopInstanceUID = "1.2.3.4.5.6.7.1";
    std::string studyInstanceUID = "1.2.3.4.5.6";
    std::string seriesInstanceUID = "1.2.3.4.5.6.7";
    std::string patientID = "PID1";
    std::string patientName = "Test^Patient";
    std::string transferSyntaxUID = "1.2.840.10008.1.2.1";
    unsigned short rows = 16;
    unsigned short columns = 16;
};
bool WriteTestImage(const std::string& path, const TestImage& image = TestImage());

// Sends the logger's lines into a string for the length of a test; restores level and stream after.
class CapturedLog {
public:
    explicit CapturedLog(int level = LOG_DEBUG);
    ~CapturedLog();
    std::string Text() const;
    std::vector<std::string> Lines() const;
    bool Contains(const std::string& text) const { return Text().find(text) != std::string::npos; }

private:
    std::ostringstream stream_;
    int oldLevel_;
    std::ostream* oldStream_;
};

}  // namespace testsupport
