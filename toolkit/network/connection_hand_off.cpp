#include "toolkit/network/connection_hand_off.h"

#include <chrono>

#include "dcmtk/dcmnet/dcmlayer.h"
#include "dcmtk/dcmnet/dulstruc.h"

namespace {

// The hand-off of the association that is receiving on this thread, if any.
thread_local ConnectionHandOff* receivingHandOff = nullptr;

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
        if (receivingHandOff)
            receivingHandOff->Settle(ConnectionHandOff::kTaken);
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

ConnectionReceiveScope::ConnectionReceiveScope(std::shared_ptr<ConnectionHandOff> handOff)
    : handOff_(std::move(handOff)), outer_(receivingHandOff)
{
    receivingHandOff = handOff_.get();
}

ConnectionReceiveScope::~ConnectionReceiveScope()
{
    receivingHandOff = outer_;
    if (handOff_)
        handOff_->Settle(ConnectionHandOff::kNotTaken);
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
