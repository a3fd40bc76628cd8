#include "toolkit/network/accepted_connection.h"

#include <cerrno>

#include "platform/socket_shutdown.h"
#include "toolkit/network/abort_pdu.h"
#include "toolkit/network/accepted_connections.h"

AcceptedConnection::AcceptedConnection(DcmTransportConnection* inner, DcmNativeSocketType socket,
                                       Clock::time_point requestDeadline)
    : DcmTransportConnection(socket),
      inner_(inner),
      socket_(socket),
      requestDeadline_(requestDeadline),
      requestTimedOut_(false),
      anythingRead_(false),
      closedEmpty_(false),
      aborted_(false),
      watcher_(nullptr)
{
    AcceptedConnections::Add(this);
}

AcceptedConnection::~AcceptedConnection()
{
    if (watcher_)
        *watcher_ = nullptr;
    AcceptedConnections::Remove(this);
    delete inner_;
}

int AcceptedConnection::SecondsLeft()
{
    if (requestDeadline_ == Clock::time_point::max())
        return -1;
    const auto left = requestDeadline_ - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(left).count()) + 1;
}

OFBool AcceptedConnection::networkDataAvailable(int timeout)
{
    const int left = SecondsLeft();
    if (left < 0 || left > timeout)
        return inner_->networkDataAvailable(timeout);
    if (left > 0 && inner_->networkDataAvailable(left))
        return OFTrue;
    requestTimedOut_ = true;
    return OFFalse;
}

ssize_t AcceptedConnection::read(void* buf, size_t nbyte)
{
    const int left = SecondsLeft();
    if (left == 0 || (left > 0 && !inner_->networkDataAvailable(left))) {
        requestTimedOut_ = true;
        errno = ETIMEDOUT;
        return -1;
    }
    const ssize_t n = inner_->read(buf, nbyte);
    if (n > 0)
        anythingRead_ = true;
    else if (n == 0 && !anythingRead_)
        closedEmpty_ = true;
    return n;
}

ssize_t AcceptedConnection::write(void* buf, size_t nbyte)
{
    std::lock_guard<std::mutex> lock(writing_);
    if (aborted_) {
        errno = EPIPE;
        return -1;
    }
    return inner_->write(buf, nbyte);
}

void AcceptedConnection::Abort()
{
    SendAbort(platform::ShutdownSocket);
}

void AcceptedConnection::AbortSending()
{
    SendAbort(platform::ShutdownSending);
}

void AcceptedConnection::SendAbort(void (*shutdown)(int))
{
    std::lock_guard<std::mutex> lock(writing_);
    if (aborted_)
        return;
    aborted_ = true;
    WriteAbortPdu(*inner_);
    shutdown(socket_);
}
