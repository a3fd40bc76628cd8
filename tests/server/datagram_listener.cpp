/*
 * Binds a unix datagram socket at a path so a test can pick up what a program sends there, one
 * datagram per Receive. The destructor closes the socket and removes the path, so the same path
 * can be bound again later.
 */
#include "datagram_listener.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace servertest {

DatagramListener::DatagramListener(std::string path) : path_(std::move(path)), fd_(-1)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The path and its terminating NUL must both fit in sun_path.
    if (path_.size() >= sizeof address.sun_path)
        throw std::runtime_error("socket path too long: " + path_);
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot bind " + path_);
}

DatagramListener::~DatagramListener()
{
    if (fd_ >= 0)
        ::close(fd_);
    ::unlink(path_.c_str());
}

std::optional<std::string> DatagramListener::Receive(int timeoutMs)
{
    pollfd pfd {fd_, POLLIN, 0};
    if (::poll(&pfd, 1, timeoutMs) <= 0)
        return std::nullopt;
    // recv cuts a datagram larger than 65536 bytes to that size.
    std::vector<char> buffer(65536);
    ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (n < 0)
        return std::nullopt;
    return std::string(buffer.data(), static_cast<size_t>(n));
}

}  // namespace servertest
