/*
 * Wraps the library's connection for an accepted socket. Reads are served from a read-ahead
 * buffer, which is filled by non-blocking reads of the socket. Until EndRequest, every wait is cut
 * to the time left before requestDeadline_. Writes collect the pieces of one PDU in held_, using
 * the length in its 6-byte head, and send them with the last piece. Abort and write share the
 * writing_ mutex. Each instance stays in AcceptedConnections for its lifetime, so a stopping
 * server can reach it.
 */
#include "toolkit/network/accepted_connection.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/socket_read.h"
#include "platform/socket_send.h"
#include "platform/socket_shutdown.h"
#include "toolkit/network/abort_pdu.h"
#include "toolkit/network/accepted_connections.h"
#include "toolkit/log/log_batch.h"

namespace {
// A read asking for at least this much bypasses the read-ahead when it has to wait.
const size_t kAheadBytes = 64 * 1024;
const size_t kPduHeadBytes = 6;  // type, reserved, length
// Held pieces beyond this go out before the PDU's last piece arrives.
const size_t kHeldBytesLimit = 16 * 1024;

size_t BigEndian32(const char* p)
{
    const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
    // Most significant byte first: bytes 00 00 01 00 give 256.
    return (static_cast<size_t>(b[0]) << 24) | (static_cast<size_t>(b[1]) << 16) | (static_cast<size_t>(b[2]) << 8) |
           static_cast<size_t>(b[3]);
}

// Data that is on its way mostly arrives within this; only a longer wait is one worth writing the log for.
const int kShortWaitMs = 20;
}  // namespace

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
      watcher_(nullptr),
      aheadBegin_(0),
      aheadEnd_(0),
      aheadClosed_(false),
      aheadError_(0),
      pduLeft_(0),
      writesUnframed_(false),
      answered_(false)
{
    // Registered from here on, so AbortAll on another thread may call Abort on this connection.
    AcceptedConnections::Add(this);
}

AcceptedConnection::~AcceptedConnection()
{
    // The watching slot learns that the connection is gone before it is unregistered and the inner
    // connection deleted.
    if (watcher_)
        *watcher_ = nullptr;
    AcceptedConnections::Remove(this);
    delete inner_;
}

int AcceptedConnection::SecondsLeft()
{
    // max() means no deadline (after EndRequest); -1 tells callers to wait as asked.
    if (requestDeadline_ == Clock::time_point::max())
        return -1;
    const auto left = requestDeadline_ - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    // Rounded up: 1.2 s left gives 2, so 0 means only that no time is left.
    return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(left).count()) + 1;
}

OFBool AcceptedConnection::networkDataAvailable(int timeout)
{
    // Buffered bytes, or an end or error still to report, are ready without touching the socket.
    if (aheadBegin_ < aheadEnd_ || aheadClosed_ || aheadError_ != 0)
        return OFTrue;
    const int left = SecondsLeft();
    if (left == 0) {
        requestTimedOut_ = true;
        return OFFalse;
    }
    // Right after an answer the peer has had no time to send more: waiting is the first thing to do.
    if (!answered_ && ReadAhead())
        return OFTrue;
    // The inner wait is capped at the seconds left: a timeout of 30 with 5 seconds left waits 5.
    const bool arrived = (timeout > 0 && WaitingForPeer()) ||
                         inner_->networkDataAvailable(left < 0 || left > timeout ? timeout : left);
    if (!arrived) {
        // Only a wait that the deadline shortened counts as the request timing out.
        if (left > 0 && left <= timeout)
            requestTimedOut_ = true;
        return OFFalse;
    }
    // Taken in at once: the library asks again before it reads.
    ReadAhead();
    return OFTrue;
}

bool AcceptedConnection::WaitingForPeer()
{
    // A thread never sits on log lines while it waits: they go out unless data comes at once.
    if (!ThreadLogKept())
        return false;
    if (inner_->isTransparentConnection() && platform::WaitReadable(socket_, kShortWaitMs))
        return true;
    FlushThreadLog();
    return false;
}

bool AcceptedConnection::ReadAhead()
{
    // Only where the bytes on the socket are the bytes the library reads.
    if (!inner_->isTransparentConnection())
        return false;
    if (!ahead_)
        ahead_.reset(new char[kAheadBytes]);
    const ssize_t n = platform::ReadWithoutWaiting(socket_, ahead_.get(), kAheadBytes);
    // Any read attempt clears answered_, so later calls read ahead first again.
    answered_ = false;
    if (n > 0) {
        aheadBegin_ = 0;
        aheadEnd_ = static_cast<size_t>(n);
        return true;
    }
    // A zero read is the peer's close, kept so that TakeAhead reports it once.
    if (n == 0) {
        aheadClosed_ = true;
        return true;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return false;
    // Other errors are kept with their errno for the next read.
    aheadError_ = errno;
    return true;
}

ssize_t AcceptedConnection::TakeAhead(void* buf, size_t nbyte)
{
    // Bytes come before a recorded end or error, so data sent before a close is read first.
    if (aheadBegin_ < aheadEnd_) {
        const size_t n = std::min(nbyte, aheadEnd_ - aheadBegin_);
        std::memcpy(buf, ahead_.get() + aheadBegin_, n);
        aheadBegin_ += n;
        return static_cast<ssize_t>(n);
    }
    if (aheadClosed_) {
        aheadClosed_ = false;
        return 0;
    }
    if (aheadError_ != 0) {
        errno = aheadError_;
        aheadError_ = 0;
        return -1;
    }
    // -2 is not a read result, so callers can tell an empty read-ahead apart.
    return -2;
}

ssize_t AcceptedConnection::Note(ssize_t n)
{
    // A close counts as empty only when no earlier read returned bytes.
    if (n > 0)
        anythingRead_ = true;
    else if (n == 0 && !anythingRead_)
        closedEmpty_ = true;
    return n;
}

ssize_t AcceptedConnection::read(void* buf, size_t nbyte)
{
    const ssize_t taken = TakeAhead(buf, nbyte);
    if (taken != -2)
        return Note(taken);
    const int left = SecondsLeft();
    // With a deadline, data is awaited up to the seconds left, and failing that ends the read with
    // ETIMEDOUT.
    if (left == 0 || (left > 0 && !networkDataAvailable(left))) {
        requestTimedOut_ = true;
        errno = ETIMEDOUT;
        return -1;
    }
    if (aheadBegin_ < aheadEnd_ || aheadClosed_ || aheadError_ != 0 || ReadAhead())
        return Note(TakeAhead(buf, nbyte));
    // Its result is not used here: it only writes out kept log lines before the blocking read.
    WaitingForPeer();
    // Nothing has arrived: wait for it, into the read-ahead unless the caller's buffer is as large.
    if (nbyte >= kAheadBytes || !inner_->isTransparentConnection())
        return Note(inner_->read(buf, nbyte));
    // ahead_ exists here because the transparent path went through ReadAhead, which allocates it.
    const ssize_t n = inner_->read(ahead_.get(), kAheadBytes);
    if (n <= 0)
        return Note(n);
    aheadBegin_ = 0;
    aheadEnd_ = static_cast<size_t>(n);
    return Note(TakeAhead(buf, nbyte));
}

ssize_t AcceptedConnection::write(void* buf, size_t nbyte)
{
    std::lock_guard<std::mutex> lock(writing_);
    // After an abort every write fails with EPIPE.
    if (aborted_) {
        errno = EPIPE;
        return -1;
    }
    if (writesUnframed_ || !inner_->isTransparentConnection())
        return inner_->write(buf, nbyte);
    const char* bytes = static_cast<const char*>(buf);
    if (pduLeft_ == 0) {
        if (nbyte < kPduHeadBytes) {
            writesUnframed_ = true;
            return inner_->write(buf, nbyte);
        }
        // A new PDU: the length in bytes 2 to 5 plus the head. A length of 100 expects 106 bytes.
        pduLeft_ = kPduHeadBytes + BigEndian32(bytes + 2);
    }
    // A write running past the PDU's end cannot be framed, so the held bytes go out with it and
    // framing stops.
    if (nbyte > pduLeft_) {
        writesUnframed_ = true;
        return SendHeldAnd(bytes, nbyte);
    }
    // A 6-byte head leaves 100 to come; a 100-byte write then brings this to 0 and sends all 106
    // bytes in one call.
    pduLeft_ -= nbyte;
    // The PDU's last piece, or a large one: out with everything so far.
    if (pduLeft_ == 0 || held_.size() + nbyte > kHeldBytesLimit)
        return SendHeldAnd(bytes, nbyte);
    // Held pieces are reported as written; a send error shows on the write that sends them.
    held_.append(bytes, nbyte);
    return static_cast<ssize_t>(nbyte);
}

ssize_t AcceptedConnection::SendHeldAnd(const char* bytes, size_t nbyte)
{
    const int error = platform::SendBoth(socket_, held_.data(), held_.size(), bytes, nbyte);
    // Cleared whether or not the send succeeded.
    held_.clear();
    // The peer now owes a reply, so the next networkDataAvailable waits before it reads ahead.
    answered_ = true;
    if (error != 0) {
        errno = error;
        return -1;
    }
    return static_cast<ssize_t>(nbyte);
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
    // Only the first abort sends; any later call does nothing.
    if (aborted_)
        return;
    aborted_ = true;
    WriteAbortPdu(*inner_);
    // Shut down under the same lock, so no write can follow the A-ABORT.
    shutdown(socket_);
}
