#pragma once

#include <memory>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmnet/assoc.h"

// A library network shared by its holder and every association that still uses it.
typedef std::shared_ptr<T_ASC_Network> NetworkHandle;

// Wraps a network that someone else keeps alive.
NetworkHandle BorrowNetwork(T_ASC_Network* network);

class Network {
public:
    virtual ~Network() {}
};

class DicomNetwork : public Network {
public:
    DicomNetwork() {}
    ~DicomNetwork() override;
    DicomNetwork(const DicomNetwork&) = delete;
    DicomNetwork& operator=(const DicomNetwork&) = delete;

    OFCondition Initialize(unsigned short port, int role);
    OFCondition InitializeWithTimeout(unsigned short port, int role, int timeout);
    OFCondition DropNetwork();
    OFCondition Reinitialize(unsigned short port, int role);

    T_ASC_Network* GetNetwork() const { return network_.get(); }
    const NetworkHandle& Handle() const { return network_; }

private:
    NetworkHandle network_;
};

// Sets the library's connect timeout and its socket send and receive timeouts together.
void SetConnectionTimeout(int seconds);
int GetConnectionTimeout();

// One per deliverable: prepares the socket layer and presets the connection timeout.
class NetworkInitializer {
public:
    NetworkInitializer();
    ~NetworkInitializer();
};
