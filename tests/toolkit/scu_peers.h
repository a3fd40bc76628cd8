#pragma once

// Real peers on loopback for the requesting side's tests.

#include <memory>
#include <string>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "support/test_support.h"

namespace scutest {

// A free port below 10000, whose number the called address pads with blanks; claimed as FreePort does.
unsigned short FreeShortPort();

// A free five-digit port whose first four digits also name a free port; both claimed.
unsigned short FreePortWithFreeTenth();

// One request as the scripted peer recorded it.
struct PeerRequest {
    int sequence = 0;
    std::string kind;  // echo, store, move, nevent, naction, ncreate, ndelete, nget, nset
    int messageID = 0;
    int contextID = 0;
    std::string sopClassUID;
    std::string sopInstanceUID;  // "-" when none was sent
    int extra = 0;               // event type, action type or attribute list length
    std::string transferSyntax;  // of the context the request came on
    bool data = false;
};

struct PeerContext {
    int id = 0;
    std::string abstractSyntax;
    std::vector<std::string> transferSyntaxes;
};

// tests/scripted_peer: one association, recorded, answered by script.
class ScriptedPeer {
public:
    // `options`: --accept / --on / --aet options of the peer; port 0 takes a free one.
    explicit ScriptedPeer(const std::string& options, unsigned short port = 0);
    unsigned short Port() const { return port_; }

    std::vector<PeerRequest> Requests() const;
    std::vector<std::string> Notes() const;  // lines that are not requests (cancel, release, abort)
    std::vector<PeerContext> Contexts() const;
    std::string AssociationValue(const std::string& key) const;
    // The data set that came with a request.
    std::unique_ptr<DcmFileFormat> Dataset(int sequence) const;

private:
    testsupport::TempDir dir_;
    unsigned short port_;
    std::unique_ptr<testsupport::BackgroundProcess> process_;
};

// DCMTK's storescp writing what it receives, bit for bit, into its own folder.
class StoreScp {
public:
    StoreScp(const std::string& aeTitle, const std::string& options);
    unsigned short Port() const { return port_; }
    const testsupport::TempDir& Folder() const { return dir_; }
    std::vector<std::string> ReceivedFiles() const;

private:
    testsupport::TempDir dir_;
    unsigned short port_;
    std::unique_ptr<testsupport::BackgroundProcess> process_;
};

// DCMTK's dcmqrscp (a process per association) over a database that dcmqridx made of the given files, AE
// title "QRSCP".
class QueryRetrieveScp {
public:
    struct Destination {
        std::string aeTitle;
        unsigned short port;
    };
    QueryRetrieveScp(const std::vector<std::string>& files, const std::vector<Destination>& destinations);
    unsigned short Port() const { return port_; }

private:
    testsupport::TempDir dir_;
    unsigned short port_;
    std::unique_ptr<testsupport::BackgroundProcess> process_;
};

}  // namespace scutest
