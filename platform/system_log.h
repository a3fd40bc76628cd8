#pragma once

#include <mutex>
#include <string>

namespace platform {

// Severities of the system log (RFC 3164 numbering).
enum class SyslogSeverity { Error = 3, Warning = 4, Notice = 5, Info = 6 };

// Socket path of the system log: $CORVANE_SYSLOG_SOCKET when set (tests), else /dev/log.
std::string SystemLogSocketPath();

// Sends lines to the system log socket as facility "daemon". The socket is opened on first use
// and kept; sends never block and never raise SIGPIPE, so a missing or stuck log daemon costs
// the caller only an error code.
class SystemLog {
public:
    SystemLog(std::string identifier, std::string socketPath);
    ~SystemLog();
    SystemLog(const SystemLog&) = delete;
    SystemLog& operator=(const SystemLog&) = delete;

    // Returns 0 or the errno value of the failed send.
    int Send(SyslogSeverity severity, const std::string& text);

private:
    int Socket();

    const std::string identifier_;
    const std::string socketPath_;
    std::mutex mutex_;
    int fd_;
};

}  // namespace platform
