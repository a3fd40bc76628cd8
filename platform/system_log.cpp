/*
 * Formats RFC 3164 lines and sends each as one datagram to a Unix socket path. Send fills the
 * address on every call, takes the socket that Socket creates on first use under the mutex, puts
 * before the text a header of priority, local time, identifier and process id, and sends
 * unconnected without waiting, returning an errno value instead of blocking or raising a signal.
 */
#include "platform/system_log.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <utility>

namespace platform {

namespace {

const int kFacilityDaemon = 3;
// Keeps one datagram well under the socket's buffer.
const size_t kMaxText = 8192;

std::string Header(SyslogSeverity severity, const std::string& identifier)
{
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    char buffer[64];
    // Priority is facility times 8 plus severity: daemon (3) with Warning (4) gives "<28>". The
    // day is padded with a space to two columns.
    std::snprintf(buffer, sizeof buffer, "<%d>%s %2d %02d:%02d:%02d ", kFacilityDaemon * 8 + static_cast<int>(severity),
                  months[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return std::string(buffer) + identifier + "[" + std::to_string(::getpid()) + "]: ";
}

}  // namespace

std::string SystemLogSocketPath()
{
    const char* overridden = std::getenv("CORVANE_SYSLOG_SOCKET");
    return overridden && *overridden ? overridden : "/dev/log";
}

SystemLog::SystemLog(std::string identifier, std::string socketPath)
    : identifier_(std::move(identifier)), socketPath_(std::move(socketPath)), fd_(-1)
{
}

SystemLog::~SystemLog()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int SystemLog::Socket()
{
    // The lock makes concurrent first sends create one socket between them; it is then kept for
    // every later send.
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0)
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return fd_;
}

int SystemLog::Send(SyslogSeverity severity, const std::string& text)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminator, so a path exactly its size is refused as well.
    if (socketPath_.size() >= sizeof address.sun_path)
        return ENAMETOOLONG;
    std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);

    int fd = Socket();
    if (fd < 0)
        return errno;
    std::string datagram = Header(severity, identifier_) + text.substr(0, kMaxText);
    // Unconnected sends find a restarted log daemon again without any bookkeeping.
    ssize_t sent = ::sendto(fd, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                            reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // With MSG_DONTWAIT a full queue at the log daemon gives EAGAIN rather than a wait.
    return sent < 0 ? errno : 0;
}

}  // namespace platform
