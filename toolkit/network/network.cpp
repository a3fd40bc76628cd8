#include "toolkit/network/network.h"


#include "dcmtk/dcmnet/dcmtrans.h"
#include "dcmtk/dcmnet/dul.h"
#include "platform/network_process.h"
#include "toolkit/network/connection_hand_off.h"

namespace {

struct NetworkDropper {
    void operator()(T_ASC_Network* network) const
    {
        if (network)
            ASC_dropNetwork(&network);
    }
};

OFCondition Adopt(NetworkHandle& holder, OFCondition cond, T_ASC_Network* network)
{
    if (cond.good())
        holder.reset(network, NetworkDropper());
    return cond;
}

NetworkInitializer networkInitializer;

}  // namespace

NetworkHandle BorrowNetwork(T_ASC_Network* network)
{
    return NetworkHandle(NetworkHandle(), network);
}

DicomNetwork::~DicomNetwork()
{
    DropNetwork();
}

OFCondition DicomNetwork::Initialize(unsigned short port, int role)
{
    return InitializeWithTimeout(port, role, GetConnectionTimeout());
}

OFCondition DicomNetwork::InitializeWithTimeout(unsigned short port, int role, int timeout)
{
    // A holder that still has a network lets go of it first.
    network_.reset();
    T_ASC_Network* network = nullptr;
    OFCondition cond = ASC_initializeNetwork(static_cast<T_ASC_NetworkRole>(role), port, timeout, &network, 0);
    // Before any thread can use the network: accepted connections report to their hand-off.
    if (cond.good() && role != NET_REQUESTOR)
        PrepareConnectionHandOff(network);
    return Adopt(network_, cond, network);
}

OFCondition DicomNetwork::DropNetwork()
{
    // Associations that still use the network keep it alive; it is dropped with the last of them.
    network_.reset();
    return EC_Normal;
}

OFCondition DicomNetwork::Reinitialize(unsigned short port, int role)
{
    OFCondition cond = DropNetwork();
    if (cond.bad())
        return cond;
    return Initialize(port, role);
}

void SetConnectionTimeout(int seconds)
{
    dcmConnectionTimeout.set(seconds);
    dcmSocketSendTimeout.set(seconds);
    dcmSocketReceiveTimeout.set(seconds);
}

int GetConnectionTimeout()
{
    return dcmConnectionTimeout.get();
}

NetworkInitializer::NetworkInitializer()
{
    platform::PrepareProcessForNetwork();
    SetConnectionTimeout(15);
}

NetworkInitializer::~NetworkInitializer() {}
