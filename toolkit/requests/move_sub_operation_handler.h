#pragma once

#include <string>
#include <utility>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmnet/assoc.h"
#include "toolkit/association/association.h"

// Serves the sub-association that the move peer opens back to us while our C-MOVE runs. `Association::Move`
// takes the handler as an Association<T> and finds this interface on it.
class MoveSubOperationHandler {
public:
    // Accepts the sub-association waiting on `network`; `timeout` seconds bound the wait for its request.
    virtual bool AcceptSubAssociation(T_ASC_Network* network, int timeout) = 0;
    // Serves what arrived on the sub-association; false once the sub-association has ended.
    virtual bool ServeSubOperation() = 0;

protected:
    ~MoveSubOperationHandler() {}
};

// The usual handler: accepts under its own AE title and serves the sub-operations with the provider engine.
template <class T>
class MoveSubOperationReceiver : public Association<T>, public MoveSubOperationHandler {
public:
    explicit MoveSubOperationReceiver(std::string aeTitle) : aeTitle_(std::move(aeTitle)) {}

    bool AcceptSubAssociation(T_ASC_Network* network, int timeout) override
    {
        return this->WaitForAssociation(network, aeTitle_.c_str(), timeout);
    }
    bool ServeSubOperation() override { return this->ProcessNextCommand(1, this, true); }

    const std::string& GetAETitle() const { return aeTitle_; }

private:
    std::string aeTitle_;
};
