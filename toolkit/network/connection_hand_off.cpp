#include "toolkit/network/connection_hand_off.h"

#include <chrono>

#include "dcmtk/dcmnet/dcmlayer.h"
#include "dcmtk/dcmnet/dulstruc.h"
#include "toolkit/network/accepted_connection.h"

// PrepareConnectionHandOff reaches into the library's private network structure, whose layout
// only the release it was written against guarantees.
#if PACKAGE_VERSION_NUMBER != 367
#error "The connection hand-off writes into DCMTK's private network structure (dulstruc.h), whose layout \
is known for DCMTK 3.6.7 only: build against DCMTK 3.6.7, or check that structure and this file first."
#endif

namespace {

// The receive scope of the association that is accepting on this thread, if any.
thread_local ConnectionReceiveScope* receivingScope = nullptr;

// The library creates the connection object right after its accept: the one place that knows a
// connection has left the listening socket. Wraps the layer the network had (plain TCP or TLS).
class HandOffTransportLayer : public DcmTransportLayer {
public:
    HandOffTransportLayer(DcmTransportLayer* inner, bool ownsInner) : inner_(inner), ownsInner_(ownsInner) {}
    ~HandOffTransportLayer() override
    {
        if (ownsInner_)
            delete inner_;
    }
    HandOffTransportLayer(const HandOffTransportLayer&) = delete;
    HandOffTransportLayer& operator=(const HandOffTransportLayer&) = delete;

    DcmTransportConnection* createConnection(DcmNativeSocketType openSocket, OFBool useSecureLayer) override
    {
        DcmTransportConnection* connection = inner_ ? inner_->createConnection(openSocket, useSecureLayer)
                                                    : DcmTransportLayer::createConnection(openSocket, useSecureLayer);
        // Requests made on this network (C-MOVE sub-associations) pass here too, outside any scope.
        if (receivingScope && connection)
            return receivingScope->Accepted(connection, openSocket);
        return connection;
    }

private:
    DcmTransportLayer* inner_;
    bool ownsInner_;
};

}  // namespace

ConnectionHandOff::Outcome ConnectionHandOff::Wait(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    auto settled = [this] { return outcome_ != kPending; };
    if (timeoutMs < 0)
        settled_.wait(lock, settled);
    else
        settled_.wait_for(lock, std::chrono::milliseconds(timeoutMs), settled);
    return outcome_;
}

ConnectionHandOff::Outcome ConnectionHandOff::Current() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return outcome_;
}

void ConnectionHandOff::Settle(Outcome outcome)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (outcome_ != kPending || outcome == kPending)
            return;
        outcome_ = outcome;
    }
    settled_.notify_all();
}

ConnectionReceiveScope::ConnectionReceiveScope(std::shared_ptr<ConnectionHandOff> handOff, int timeoutSeconds)
    : handOff_(std::move(handOff)),
      deadline_(std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds)),
      connection_(nullptr),
      outer_(receivingScope)
{
    receivingScope = this;
}

ConnectionReceiveScope::~ConnectionReceiveScope()
{
    receivingScope = outer_;
    if (connection_)
        connection_->Watch(nullptr);
    if (handOff_)
        handOff_->Settle(ConnectionHandOff::kNotTaken);
}

AcceptedConnection* ConnectionReceiveScope::Accepted(DcmTransportConnection* connection, DcmNativeSocketType socket)
{
    if (handOff_)
        handOff_->Settle(ConnectionHandOff::kTaken);
    connection_ = new AcceptedConnection(connection, socket, deadline_);
    connection_->Watch(&connection_);
    return connection_;
}

AcceptedConnection* ConnectionReceiveScope::EndRequest()
{
    if (connection_)
        connection_->EndRequest();
    return connection_;
}

void PrepareConnectionHandOff(T_ASC_Network* network)
{
    if (!network || !network->network)
        return;
    auto* key = static_cast<PRIVATE_NETWORKKEY*>(network->network);
    DcmTransportLayer* current = key->networkSpecific.TCP.tLayer;
    if (dynamic_cast<HandOffTransportLayer*>(current))
        return;
    // The old layer is kept inside the new one rather than deleted: nothing that still points at it dangles.
    const bool owned = key->networkSpecific.TCP.tLayerOwned != 0;
    key->networkSpecific.TCP.tLayerOwned = 0;
    ASC_setTransportLayer(network, new HandOffTransportLayer(current, owned), 1);
}
