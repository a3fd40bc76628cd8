#pragma once

// A bare DCMTK requester for what the command-line tools can't do: a foreign application context,
// an association that stays silent, a raw command, a store whose answer the test reads.

#include <string>
#include <utility>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmnet/assoc.h"
#include "dcmtk/dcmnet/dimse.h"

struct ProposedContext {
    std::string abstractSyntax;
    std::vector<std::string> transferSyntaxes;
    T_ASC_SC_ROLE role = ASC_SC_ROLE_DEFAULT;
};

class TestRequester {
public:
    TestRequester();
    ~TestRequester();
    TestRequester(const TestRequester&) = delete;
    TestRequester& operator=(const TestRequester&) = delete;

    OFCondition Connect(unsigned short port, const std::vector<ProposedContext>& contexts,
                        const std::string& applicationContext = "1.2.840.10008.3.1.1.1");
    const T_ASC_RejectParameters& Rejection() const { return rejection_; }
    T_ASC_Association* Get() const { return association_; }

    OFCondition Echo(DIC_US* status);
    // Sends the file's dataset on the context accepted for its SOP class and reads the answer.
    OFCondition Store(const std::string& file, DIC_US* status);
    // Waits for the next command from the peer: an answer, or the end of the association.
    OFCondition ReceiveCommand(int timeout, T_DIMSE_Message* message, DcmDataset** statusDetail = nullptr);
    OFCondition Release();

private:
    T_ASC_Network* network_;
    T_ASC_Association* association_;
    T_ASC_RejectParameters rejection_;
};
