/*
 * Provides shared test helpers for text searches, polling, claiming free ports, checking that a
 * process listens, scratch folders, shell commands, background processes, a synthetic DICOM image
 * and capturing the logger. FreePort walks a range outside the kernel's ephemeral ports, and
 * ClaimPort takes an exclusive flock on a per-port file under /tmp. It keeps that descriptor open
 * until the process exits and also checks that the port can be bound, which keeps concurrent test
 * processes apart. AwaitListens polls Listens, which matches the pid's socket inodes against the
 * /proc TCP tables. BackgroundProcess puts the command in its own process group so that its
 * destructor can kill the whole tree.
 */
#include "support/test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/ofstd/ofconsol.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmdata/dcxfer.h"
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testsupport {

// Matches are counted without overlap, so Count("aaaa", "aa") is 2. An empty part returns 0,
// because find("") would match again at the same place forever.
int Count(const std::string& text, const std::string& part)
{
    if (part.empty())
        return 0;
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The condition is tested before the deadline, so one that already holds returns true without
// sleeping. It is polled every 20 ms.
bool Eventually(const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

namespace {

// Where claims are made: one lock file per port, shared by every test process on the machine.
const char kClaims[] = "/tmp/corvane-test-ports";

// The ports the kernel never hands out on its own: below its ephemeral range (or above it, when the
// range starts too low).
std::pair<unsigned, unsigned> UnassignedPorts()
{
    // With the common range 32768–60999, low > 21000 gives ports 20000–32767. A range starting at
    // 1024 and ending at 60999 gives 61000–65535 instead.
    unsigned low = 32768;
    unsigned high = 60999;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    if (low > 21000)
        return {20000, low - 1};
    if (high < 64535)
        return {high + 1, 65535};
    throw std::runtime_error("no port range outside the kernel's ephemeral ports");
}

std::mutex claimsLock;
// The descriptors are never closed, so each lock lasts until the process exits. O_CLOEXEC keeps
// them out of child processes.
std::vector<int> claims;  // open and locked until the process ends

}  // namespace

bool ClaimPort(unsigned short port)
{
    ::mkdir(kClaims, 0777);
    const std::string file = std::string(kClaims) + "/" + std::to_string(port);
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        throw std::runtime_error("cannot open " + file);
    // flock conflicts per open file, so another process, or this one again, cannot claim a held
    // port. PortTaken also catches ports held by programs that never take these locks.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || PortTaken(port)) {
        ::close(fd);
        return false;
    }
    std::lock_guard<std::mutex> hold(claimsLock);
    claims.push_back(fd);
    return true;
}

unsigned short FreePort()
{
    const auto range = UnassignedPorts();
    const unsigned count = range.second - range.first + 1;
    // Processes started side by side begin at different places, so they seldom try the same files.
    static std::atomic<unsigned> next{static_cast<unsigned>(::getpid()) * 7919u};
    // Makes count attempts, one for each port in the range, before giving up.
    for (unsigned tried = 0; tried < count; ++tried) {
        const auto port = static_cast<unsigned short>(range.first + next++ % count);
        if (ClaimPort(port))
            return port;
    }
    throw std::runtime_error("no free port");
}

bool PortTaken(unsigned short port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const bool taken = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0;
    ::close(fd);
    return taken;
}

bool Listens(int pid, unsigned short port)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    std::set<std::string> sockets;
    std::error_code error;
    // Links look like "socket:[12345]"; the set keeps "12345", the inode number.
    for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", error)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        if (target.compare(0, 8, "socket:[") == 0)
            sockets.insert(target.substr(8, target.size() - 9));
    }
    for (const char* table : {"/net/tcp", "/net/tcp6"}) {
        std::ifstream in(proc + table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            const size_t colon = local.rfind(':');
            // "0A" is the LISTEN state, and the local port is hexadecimal: "0100007F:2AF8" is port
            // 11000. The inode must belong to this pid, so another process on the port does not
            // count.
            if (state == "0A" && colon != std::string::npos &&
                std::stoul(local.substr(colon + 1), nullptr, 16) == port && sockets.count(inode))
                return true;
        }
    }
    return false;
}

bool AwaitListens(int pid, unsigned short port, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!Listens(pid, port)) {
        std::string stat;
        std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat);
        // The name in parentheses may itself contain spaces or ')', so the state is read after the
        // last ')'. A missing stat file or state Z means the process has ended.
        const size_t name = stat.rfind(')');
        if (name == std::string::npos || stat.compare(name + 1, 3, " Z ") == 0)
            return false;  // ended
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TempDir::TempDir()
{
    std::string base = std::filesystem::temp_directory_path().string() + "/corvane-test-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated buffer.
    std::vector<char> buffer(base.begin(), base.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(path_, ec);
}

ProcessResult Run(const std::string& command)
{
    ProcessResult result;
    // stderr is merged into output. If popen fails, the output stays empty and exitCode keeps its
    // default.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    int status = ::pclose(pipe);
    // A process that ended by a signal gives -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

BackgroundProcess::BackgroundProcess(const std::string& command)
{
    char name[] = "/tmp/corvane-bg-XXXXXX";
    int fd = ::mkstemp(name);
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    outputFile_ = name;
    // The child writes both streams into the mkstemp file and becomes leader of its own process
    // group. exec makes the command itself take over pid_.
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::setpgid(0, 0);
        ::execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fd);
}

BackgroundProcess::~BackgroundProcess()
{
    if (pid_ > 0) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ::unlink(outputFile_.c_str());
}

int BackgroundProcess::Wait()
{
    int status = 0;
    if (pid_ <= 0)
        return -1;
    ::waitpid(pid_, &status, 0);
    // Reset so the destructor neither kills nor waits again; a second Wait returns -1.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string BackgroundProcess::Output() const
{
    std::ifstream in(outputFile_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool WriteTestImage(const std::string& path, const TestImage& image)
{
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    ds->putAndInsertString(DCM_SOPClassUID, image.sopClassUID.c_str());
    ds->putAndInsertString(DCM_SOPInstanceUID, image.sopInstanceUID.c_str());
    ds->putAndInsertString(DCM_StudyInstanceUID, image.studyInstanceUID.c_str());
    ds->putAndInsertString(DCM_SeriesInstanceUID, image.seriesInstanceUID.c_str());
    ds->putAndInsertString(DCM_PatientID, image.patientID.c_str());
    ds->putAndInsertString(DCM_PatientName, image.patientName.c_str());
    ds->putAndInsertString(DCM_Modality, "CT");
    ds->putAndInsertString(DCM_StudyDate, "20240315");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_Rows, image.rows);
    ds->putAndInsertUint16(DCM_Columns, image.columns);
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 12);
    ds->putAndInsertUint16(DCM_HighBit, 11);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    // The product is taken in size_t because two Uint16 values multiply as int. The pixels ramp
    // 0–4095 and repeat, within the 12 stored bits.
    std::vector<Uint16> pixels(static_cast<size_t>(image.rows) * image.columns);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<Uint16>(i % 4096);
    ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    const E_TransferSyntax xfer = DcmXfer(image.transferSyntaxUID.c_str()).getXfer();
    return file.saveFile(path.c_str(), xfer).good();
}

CapturedLog::CapturedLog(int level)
    : oldLevel_(GetLogLevel()), oldStream_(Logger::Instance()->GetOutputStream())
{
    Logger::Instance()->SetOutputStream(&stream_);
    SetLogLevel(level);
}

CapturedLog::~CapturedLog()
{
    SetLogLevel(oldLevel_);
    Logger::Instance()->SetOutputStream(oldStream_);
}

std::string CapturedLog::Text() const
{
    // Lines are written under the console's lock; read under it too.
    OFConsole::instance().lockCout();
    std::string text = stream_.str();
    OFConsole::instance().unlockCout();
    return text;
}

std::vector<std::string> CapturedLog::Lines() const
{
    std::vector<std::string> lines;
    // Splits the captured text on line feeds, leaving the line feeds out.
    std::istringstream in(Text());
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

}  // namespace testsupport
