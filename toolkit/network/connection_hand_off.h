#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmnet/assoc.h"

// A connection that a poll saw waiting stays on the listening socket until the association that
// serves it accepts it, usually on another thread. Until then a second poll sees it again, and a
// second association would block in accept or steal the next peer's connection. The hand-off tells
// the polling thread when the connection is off the socket, so that it polls again only then.
class ConnectionHandOff {
public:
    enum Outcome {
        kPending,   // nobody has tried to take the connection yet
        kTaken,     // an association accepted a connection: the socket no longer holds it
        kNotTaken,  // the association gave up (or was destroyed) without accepting one
    };

    ConnectionHandOff() : outcome_(kPending) {}
    ConnectionHandOff(const ConnectionHandOff&) = delete;
    ConnectionHandOff& operator=(const ConnectionHandOff&) = delete;

    // Waits until the outcome is known, at most `timeoutMs` milliseconds (negative: no limit).
    Outcome Wait(int timeoutMs) const;
    Outcome Current() const;
    // The first outcome stays; later ones are ignored.
    void Settle(Outcome outcome);

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable settled_;
    Outcome outcome_;
};

// The association's end of a hand-off: dropped unsettled, it settles as not taken, so a waiting
// poller is never left hanging by an association that never listened.
class ConnectionClaim {
public:
    ConnectionClaim() : handOff_(std::make_shared<ConnectionHandOff>()) {}
    ~ConnectionClaim() { handOff_->Settle(ConnectionHandOff::kNotTaken); }
    ConnectionClaim(const ConnectionClaim&) = delete;
    ConnectionClaim& operator=(const ConnectionClaim&) = delete;

    const std::shared_ptr<ConnectionHandOff>& HandOff() const { return handOff_; }

private:
    std::shared_ptr<ConnectionHandOff> handOff_;
};

class AcceptedConnection;

// While it lives, a connection that the calling thread accepts on a prepared network settles
// `handOff` as taken; leaving the scope unsettled settles it as not taken. Reading the association
// request on that connection must be over within `timeoutSeconds` of the scope's start.
class ConnectionReceiveScope {
public:
    ConnectionReceiveScope(std::shared_ptr<ConnectionHandOff> handOff, int timeoutSeconds);
    ~ConnectionReceiveScope();
    ConnectionReceiveScope(const ConnectionReceiveScope&) = delete;
    ConnectionReceiveScope& operator=(const ConnectionReceiveScope&) = delete;

    // Called by the network when it accepts a connection on this thread.
    AcceptedConnection* Accepted(DcmTransportConnection* connection, DcmNativeSocketType socket);
    // The connection accepted in this scope, null when none was or it is gone; its request deadline is lifted.
    AcceptedConnection* EndRequest();

private:
    std::shared_ptr<ConnectionHandOff> handOff_;
    std::chrono::steady_clock::time_point deadline_;
    AcceptedConnection* connection_;
    ConnectionReceiveScope* outer_;
};

// Lets the network report each accepted connection to the accepting thread's hand-off. Done once per
// network, by the polling thread before any association listens on it; later calls change nothing.
void PrepareConnectionHandOff(T_ASC_Network* network);
