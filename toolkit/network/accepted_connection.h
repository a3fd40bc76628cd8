#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmnet/dcmtrans.h"

// A connection the provider side accepted: the library's own connection underneath, with three things
// it cannot do itself. Reading the association request is bounded as a whole, not read by read, so a peer
// that trickles it holds nothing for long. It knows whether the peer sent anything at all before closing.
// And it can be aborted from another thread (a stopping server), without its A-ABORT landing inside a
// PDU that the serving thread is writing.
// Reads take what has arrived in one go and hand it out from memory, so that a PDU's head and body, and
// the PDUs a peer sends back to back, cost one system call rather than a poll and a read each; a wait is
// made (with the caller's time-out, as before) only when nothing has arrived. Likewise the pieces the
// library writes of one PDU (its head, then its data) leave in one send.
class AcceptedConnection : public DcmTransportConnection {
public:
    typedef std::chrono::steady_clock Clock;

    // Takes `inner` over; until EndRequest, reads give up at `requestDeadline`.
    AcceptedConnection(DcmTransportConnection* inner, DcmNativeSocketType socket, Clock::time_point requestDeadline);
    ~AcceptedConnection() override;
    AcceptedConnection(const AcceptedConnection&) = delete;
    AcceptedConnection& operator=(const AcceptedConnection&) = delete;

    void EndRequest() { requestDeadline_ = Clock::time_point::max(); }
    // `slot` is cleared when the connection goes (the library may delete it while failing a request).
    void Watch(AcceptedConnection** slot) { watcher_ = slot; }
    bool RequestTimedOut() const { return requestTimedOut_; }
    // The peer closed before sending a single byte: a probe of the port, not an association request.
    bool BroughtNothing() const { return closedEmpty_; }
    // Sends an A-ABORT and cuts the connection off; what the serving thread reads or writes then fails.
    void Abort();
    // Sends an A-ABORT as the last thing on the connection; the peer's side stays readable.
    void AbortSending();

    OFCondition serverSideHandshake() override { return inner_->serverSideHandshake(); }
    OFCondition clientSideHandshake() override { return inner_->clientSideHandshake(); }
    OFCondition renegotiate(const char* newSuite) override { return inner_->renegotiate(newSuite); }
    ssize_t read(void* buf, size_t nbyte) override;
    ssize_t write(void* buf, size_t nbyte) override;
    void close() override { inner_->close(); }
    void closeTransportConnection() override { inner_->closeTransportConnection(); }
    unsigned long getPeerCertificateLength() override { return inner_->getPeerCertificateLength(); }
    unsigned long getPeerCertificate(void* buf, unsigned long bufLen) override
    {
        return inner_->getPeerCertificate(buf, bufLen);
    }
    OFBool networkDataAvailable(int timeout) override;
    OFBool isTransparentConnection() override { return inner_->isTransparentConnection(); }
    OFString& dumpConnectionParameters(OFString& str) override { return inner_->dumpConnectionParameters(str); }

private:
    // Seconds left for the request, at least 1 while any time is left; 0 once it has run out.
    int SecondsLeft();
    // The A-ABORT, once, then `shutdown` of the socket.
    void SendAbort(void (*shutdown)(int));
    // Takes into the read-ahead what the socket holds, without waiting. True when a read now has
    // something to report: bytes, the end of the connection or an error.
    bool ReadAhead();
    // Before a wait on the peer: the log lines this thread keeps are written, unless something arrives
    // at once (true).
    bool WaitingForPeer();
    // Hands out read-ahead bytes, or the end or error the read-ahead met; -2 when it holds nothing.
    ssize_t TakeAhead(void* buf, size_t nbyte);
    // Counts what a read returned towards "brought nothing".
    ssize_t Note(ssize_t n);
    // Sends what is held of the PDU being written, then `bytes`; the library's write result.
    ssize_t SendHeldAnd(const char* bytes, size_t nbyte);

    DcmTransportConnection* inner_;
    DcmNativeSocketType socket_;
    Clock::time_point requestDeadline_;
    bool requestTimedOut_;
    bool anythingRead_;
    bool closedEmpty_;
    std::mutex writing_;
    bool aborted_;
    AcceptedConnection** watcher_;
    std::unique_ptr<char[]> ahead_;
    size_t aheadBegin_;
    size_t aheadEnd_;
    bool aheadClosed_;  // the read-ahead met the end of the connection
    int aheadError_;    // or this error
    std::string held_;      // the PDU being written, so far
    size_t pduLeft_;        // bytes of it still to come; 0 between PDUs
    bool writesUnframed_;   // a write that was no PDU's piece: from then on, writes go out as they come
    bool answered_;         // a PDU went out since the last read: the peer's next one is not there yet
};
