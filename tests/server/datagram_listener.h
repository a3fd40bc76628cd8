#pragma once

#include <optional>
#include <string>

namespace servertest {

// A unix datagram socket bound at a path, standing in for the notify socket or the system log.
class DatagramListener {
public:
    explicit DatagramListener(std::string path);
    ~DatagramListener();
    DatagramListener(const DatagramListener&) = delete;
    DatagramListener& operator=(const DatagramListener&) = delete;

    const std::string& Path() const { return path_; }
    // The next datagram, or nothing after the timeout.
    std::optional<std::string> Receive(int timeoutMs);

private:
    std::string path_;
    int fd_;
};

}  // namespace servertest
