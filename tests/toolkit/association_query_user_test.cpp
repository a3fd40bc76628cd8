/*
 * Exercises the requestor side of Association for C-ECHO, C-FIND and C-MOVE against three kinds of
 * peer: a ScriptedPeer, a QueryRetrieveScp database that Archive fills, and the hand-written
 * SilentSubAssociationPeer. FindProbe and MoveProbe override the response hooks to record what
 * each call delivers. StoringHandler accepts and serves, with direct library calls, the
 * sub-association that a move to our own AE title opens back to us. The tests check delivered
 * answers, statuses and error texts, message ID use on refused requests, and that a move whose
 * sub-association falls silent still ends after the DIMSE timeout.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "scu_peers.h"
#include "support/test_support.h"
#include "toolkit/association/association.h"
#include "toolkit/requests/move_sub_operation_handler.h"

using scutest::PeerRequest;
using scutest::QueryRetrieveScp;
using scutest::ScriptedPeer;
using scutest::StoreScp;
using testsupport::CapturedLog;
using testsupport::TempDir;

namespace {

const char* const kStudyRootFind = "1.2.840.10008.5.1.4.1.2.2.1";
const char* const kStudyRootMove = "1.2.840.10008.5.1.4.1.2.2.2";
const char* const kPatientRootMove = "1.2.840.10008.5.1.4.1.2.1.2";
const char* const kVerification = "1.2.840.10008.1.1";
const char* const kCT = "1.2.840.10008.5.1.4.1.1.2";
const char* const kMR = "1.2.840.10008.5.1.4.1.1.4";
const char* const kStudyA = "1.2.3.100";  // a CT and an MR instance
const char* const kStudyB = "1.2.3.200";  // one CT instance
// The last condition code expected after a failed move response.
const unsigned long kDimseCommandFailed = 1024ul << 16;

struct RequestorNetwork {
    RequestorNetwork() { EXPECT_TRUE(network.Initialize(0, NET_REQUESTOR).good()); }
    DicomNetwork network;
};

// Two studies in a dcmqrscp database.
struct Archive {
    // The comma expression in the initializer runs Write, then passes the filled file list to the
    // SCP, so the images exist before it starts. This relies on dir and files being declared
    // before scp, because members are initialized in declaration order.
    Archive(const std::vector<QueryRetrieveScp::Destination>& destinations)
        : scp((Write(), files), destinations)
    {
    }
    void Write()
    {
        struct Image {
            const char* study;
            const char* series;
            const char* instance;
            const char* sopClass;
        };
        // Three instances: study A holds a CT and an MR in separate series, and study B holds one
        // CT.
        const Image images[] = {{kStudyA, "1.2.3.100.1", "1.2.3.100.1.1", kCT},
                                {kStudyA, "1.2.3.100.2", "1.2.3.100.2.1", kMR},
                                {kStudyB, "1.2.3.200.1", "1.2.3.200.1.1", kCT}};
        for (const Image& image : images) {
            testsupport::TestImage t;
            t.studyInstanceUID = image.study;
            t.seriesInstanceUID = image.series;
            t.sopInstanceUID = image.instance;
            t.sopClassUID = image.sopClass;
            files.push_back(dir.File(std::string(image.instance) + ".dcm"));
            EXPECT_TRUE(testsupport::WriteTestImage(files.back(), t));
        }
    }
    TempDir dir;
    std::vector<std::string> files;
    QueryRetrieveScp scp;
};

// Study-level keys. An empty UID matches every study, which the find test relies on to get both.
DcmDataset StudyKeys(const char* studyInstanceUID)
{
    DcmDataset keys;
    keys.putAndInsertString(DCM_QueryRetrieveLevel, "STUDY");
    keys.putAndInsertString(DCM_StudyInstanceUID, studyInstanceUID);
    return keys;
}

// Collects the answers of a C-FIND and cancels after `cancelAfter` of them.
struct FindProbe : Association<std::string> {
    int cancelAfter = -1;
    std::vector<Uint16> statuses;
    std::set<std::string> studies;
    bool OnFindResponse(Uint16 status, DcmDataset* identifier) override
    {
        statuses.push_back(status);
        OFString uid;
        // A null identifier, or one without a study UID, is counted in statuses but adds no study.
        if (identifier && identifier->findAndGetOFString(DCM_StudyInstanceUID, uid).good())
            studies.insert(uid.c_str());
        // Returning false asks for cancellation. With cancelAfter at its default of -1 the count
        // never equals it, so nothing is cancelled.
        return static_cast<int>(statuses.size()) != cancelAfter;
    }
};

struct MoveCounts {
    Uint16 status, remaining, completed, failed, warning;
};

struct MoveProbe : Association<std::string> {
    std::vector<MoveCounts> responses;
    bool OnMoveResponse(Uint16 status, Uint16 remaining, Uint16 completed, Uint16 failed, Uint16 warning) override
    {
        responses.push_back({status, remaining, completed, failed, warning});
        return true;
    }
};

// Serves the move's sub-association with plain library calls: the provider engine is not under test here.
struct StoringHandler : Association<std::string>, MoveSubOperationHandler {
    // Holds the timeout passed to AcceptSubAssociation, so a test can compare it with the
    // association's DIMSE timeout.
    int acceptTimeout = -1;
    std::vector<std::string> received;

    bool AcceptSubAssociation(T_ASC_Network* network, int timeout) override
    {
        acceptTimeout = timeout;
        T_ASC_Association* sub = nullptr;
        // Waits within timeout for the peer's association request on the shared network, and
        // destroys any partial association left by a failure.
        if (ASC_receiveAssociation(network, &sub, 32768, nullptr, nullptr, OFFalse, DUL_NOBLOCK, timeout).bad()) {
            if (sub)
                ASC_destroyAssociation(&sub);
            return false;
        }
        const char* classes[] = {kCT, kMR};
        const char* syntaxes[] = {UID_LittleEndianExplicitTransferSyntax, UID_LittleEndianImplicitTransferSyntax};
        // Accepts only CT and MR storage, in either little-endian syntax.
        ASC_acceptContextsWithPreferredTransferSyntaxes(sub->params, classes, 2, syntaxes, 2);
        if (ASC_acknowledgeAssociation(sub).bad()) {
            ASC_destroyAssociation(&sub);
            return false;
        }
        // Kept in the inherited association_ member, which ServeSubOperation reads and clears when
        // it ends the sub-association.
        association_ = sub;
        return true;
    }

    // Handles one incoming command after polling for up to 1. It returns true, to be called again,
    // when nothing arrived or a store succeeded. On a release request, any other command or a
    // failed store, it destroys the sub-association, clears association_ and returns false.
    bool ServeSubOperation() override
    {
        T_ASC_PresentationContextID context = 0;
        T_DIMSE_Message message;
        const OFCondition cond = DIMSE_receiveCommand(association_, DIMSE_NONBLOCKING, 1, &context, &message, nullptr);
        if (cond == DIMSE_NODATAAVAILABLE)
            return true;
        if (cond == DUL_PEERREQUESTEDRELEASE)
            ASC_acknowledgeRelease(association_);
        if (cond.good() && message.CommandField == DIMSE_C_STORE_RQ) {
            DcmDataset* dataset = nullptr;
            const OFCondition stored = DIMSE_storeProvider(association_, context, &message.msg.CStoreRQ, nullptr,
                                                           OFFalse, &dataset, nullptr, nullptr, DIMSE_BLOCKING, 0);
            delete dataset;
            // The instance UID is recorded even when the store fails.
            received.push_back(message.msg.CStoreRQ.AffectedSOPInstanceUID);
            if (stored.good())
                return true;
        }
        ASC_destroyAssociation(&association_);
        association_ = nullptr;
        return false;
    }
};

}  // namespace

// The peer answers every echo with 0xC000, yet Echo returns true. After Release, Echo returns
// false and sends nothing, so the peer sees two requests, with IDs 1 and 2.
TEST(QueryUser, EchoSucceedsWhateverTheStatus)
{
    ScriptedPeer peer("--accept 1.2.840.10008.1.1 --on echo=0xC000");
    RequestorNetwork net;
    Association<std::string> a;
    a.AddPresentationContext(kVerification);
    ASSERT_TRUE(a.request_assoc(net.network, "PEER", "OURS", "localhost", peer.Port()));
    EXPECT_TRUE(a.Echo());
    EXPECT_TRUE(a.Echo());
    EXPECT_TRUE(a.Release());
    EXPECT_FALSE(a.Echo());
    const std::vector<PeerRequest> requests = peer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].messageID, 1);
    EXPECT_EQ(requests[1].messageID, 2);
}

TEST(QueryUser, FindDeliversEveryMatch)
{
    Archive archive({});
    RequestorNetwork net;
    FindProbe a;
    a.AddPresentationContext(kStudyRootFind);
    ASSERT_TRUE(a.request_assoc(net.network, "QRSCP", "OURS", "localhost", archive.scp.Port()));
    DcmDataset keys = StudyKeys("");
    EXPECT_TRUE(a.Find(&keys, kStudyRootFind)) << a.GetLastErrorText();
    EXPECT_EQ(a.statuses.size(), 2u);
    // Both matches arrive through the hook with FF in the status high byte.
    for (const Uint16 status : a.statuses)
        EXPECT_EQ(status & 0xFF00, 0xFF00);
    EXPECT_EQ(a.studies, (std::set<std::string>{kStudyA, kStudyB}));
    EXPECT_TRUE(a.Release());
}

TEST(QueryUser, FindCancelledByTheHookStillEndsWithThePeersAnswer)
{
    ScriptedPeer peer("--accept 1.2.840.10008.5.1.4.1.2.2.1 --accept 1.2.840.10008.1.1");
    RequestorNetwork net;
    FindProbe a;
    // Cancels after the first answer. Find still returns true and the association stays usable, as
    // the Echo that follows shows.
    a.cancelAfter = 1;
    a.AddPresentationContext(kStudyRootFind);
    a.AddPresentationContext(kVerification);
    ASSERT_TRUE(a.request_assoc(net.network, "PEER", "OURS", "localhost", peer.Port()));
    DcmDataset keys = StudyKeys("");
    EXPECT_TRUE(a.Find(&keys, kStudyRootFind)) << a.GetLastErrorText();
    EXPECT_EQ(a.statuses.size(), 1u);
    EXPECT_TRUE(a.Echo());  // in step after the final response
    EXPECT_TRUE(a.Release());
    ASSERT_FALSE(peer.Notes().empty());
    // The peer notes a cancel for message ID 1, the ID of the find.
    EXPECT_EQ(peer.Notes()[0], "cancel id=1");
}

TEST(QueryUser, QueryOfAClassNotAcceptedSendsNothing)
{
    ScriptedPeer peer("--accept 1.2.840.10008.1.1");
    RequestorNetwork net;
    Association<std::string> a;
    a.AddPresentationContext(kVerification);
    a.AddPresentationContext(kStudyRootMove);
    ASSERT_TRUE(a.request_assoc(net.network, "PEER", "OURS", "localhost", peer.Port()));
    DcmDataset keys = StudyKeys(kStudyA);
    // Verbose is turned on so the refusals are logged, and it is turned off again before any later
    // test.
    Association<std::string>::SetVerbose(true);
    CapturedLog log(LOG_ERROR);
    // The find class was never proposed, and the move class was proposed but not accepted; both
    // give the same error text.
    EXPECT_FALSE(a.Find(&keys, kStudyRootFind));
    EXPECT_EQ(a.GetLastErrorText(), "DIMSE No valid Presentation Context ID");
    EXPECT_FALSE(a.Move("DEST", &keys, kStudyRootMove));
    EXPECT_EQ(a.GetLastErrorText(), "DIMSE No valid Presentation Context ID");
    Association<std::string>::SetVerbose(false);
    EXPECT_TRUE(log.Contains("\tINFO\tFind SOP Class Not Negotiated: 1.2.840.10008.5.1.4.1.2.2.1\n")) << log.Text();
    EXPECT_TRUE(log.Contains("\tINFO\tMove SOP Class Not Negotiated: 1.2.840.10008.5.1.4.1.2.2.2\n")) << log.Text();
    EXPECT_TRUE(a.Echo());
    EXPECT_TRUE(a.Release());
    const std::vector<PeerRequest> requests = peer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, "echo");
    EXPECT_EQ(requests[0].messageID, 3);  // the refused find and move each used one up
}

TEST(QueryUser, MoveToAStorageDestinationReportsItsSubOperations)
{
    // The destination takes CT only, so moving study A fails its MR instance.
    TempDir config;
    {
        std::ofstream out(config.File("ct-only.cfg"));
        // Profile CTOnly proposes only CT storage, so the destination offers no context for the MR
        // instance.
        out << "[[TransferSyntaxes]]\n[Uncompressed]\nTransferSyntax1 = LocalEndianExplicit\n"
               "TransferSyntax2 = LittleEndianImplicit\n"
               "[[PresentationContexts]]\n[CT]\nPresentationContext1 = CTImageStorage\\Uncompressed\n"
               "[[Profiles]]\n[CTOnly]\nPresentationContexts = CT\n";
    }
    StoreScp destination("DEST", "-xf " + config.File("ct-only.cfg") + " CTOnly");
    Archive archive({{"DEST", destination.Port()}});
    RequestorNetwork net;
    MoveProbe a;
    a.AddPresentationContext(kStudyRootMove);
    ASSERT_TRUE(a.request_assoc(net.network, "QRSCP", "OURS", "localhost", archive.scp.Port()));

    DcmDataset studyB = StudyKeys(kStudyB);
    // Study B holds one CT instance: the move succeeds, leaves condition 0 and delivers one file.
    EXPECT_TRUE(a.Move("DEST", &studyB, kStudyRootMove)) << a.GetLastErrorText();
    EXPECT_EQ(a.GetLastConditionCode(), 0u);
    EXPECT_EQ(destination.ReceivedFiles().size(), 1u);

    a.responses.clear();
    DcmDataset studyA = StudyKeys(kStudyA);
    // Study A's CT arrives, bringing the total to two, while its MR fails. Move returns false with
    // the command-failed condition and a text naming the C-MOVE response and status 0xb000.
    EXPECT_FALSE(a.Move("DEST", &studyA, kStudyRootMove));
    EXPECT_EQ(a.GetLastConditionCode(), kDimseCommandFailed);
    EXPECT_NE(a.GetLastErrorText().find("C-MOVE RSP"), std::string::npos) << a.GetLastErrorText();
    EXPECT_NE(a.GetLastErrorText().find("0xb000"), std::string::npos) << a.GetLastErrorText();
    EXPECT_EQ(destination.ReceivedFiles().size(), 2u);
    ASSERT_FALSE(a.responses.empty());
    // Every intermediate response accounts for both of study A's sub-operations across its four
    // counters.
    for (const MoveCounts& r : a.responses) {
        EXPECT_EQ(r.status, 0xFF00);
        EXPECT_EQ(r.remaining + r.completed + r.failed + r.warning, 2);
    }

    DcmDataset studyANowhere = StudyKeys(kStudyA);
    // An AE title for which the archive has no destination makes the move fail with 0xa801 in the
    // text.
    EXPECT_FALSE(a.Move("NOWHERE", &studyANowhere, kStudyRootMove));
    EXPECT_NE(a.GetLastErrorText().find("0xa801"), std::string::npos) << a.GetLastErrorText();
    EXPECT_TRUE(a.Release());
}

TEST(QueryUser, MoveToOurselvesHandsTheSubOperationsToTheHandler)
{
    // Our network both requests and accepts on a free port, and the archive knows OURSCU at that
    // port, so the sub-association of the move comes back to this process.
    const unsigned short ourPort = testsupport::FreePort();
    Archive archive({{"OURSCU", ourPort}});
    DicomNetwork net;
    ASSERT_TRUE(net.Initialize(ourPort, NET_ACCEPTORREQUESTOR).good());
    Association<std::string> a;
    a.SetDimseTimeout(7);
    a.AddPresentationContext(kStudyRootMove);
    ASSERT_TRUE(a.request_assoc(net, "QRSCP", "OURSCU", "localhost", archive.scp.Port()));

    StoringHandler handler;
    DcmDataset studyA = StudyKeys(kStudyA);
    // The handler receives the sub-association, its accept timeout equals the DIMSE timeout of 7
    // set above, and it gets both instances of study A.
    EXPECT_TRUE(a.Move("OURSCU", &studyA, &handler, 0, kStudyRootMove)) << a.GetLastErrorText();
    EXPECT_EQ(handler.acceptTimeout, 7);
    EXPECT_EQ(std::set<std::string>(handler.received.begin(), handler.received.end()),
              (std::set<std::string>{"1.2.3.100.1.1", "1.2.3.100.2.1"}));

    // An association that cannot take sub-associations is refused before anything is sent.
    Association<std::string> notAHandler;
    CapturedLog log(LOG_ERROR);
    // Refused with a logged "C-MOVE not sent", after which the main association still releases
    // cleanly.
    EXPECT_FALSE(a.Move("OURSCU", &studyA, &notAHandler, 0, kStudyRootMove));
    EXPECT_TRUE(log.Contains("C-MOVE not sent")) << log.Text();
    EXPECT_TRUE(a.Release());
}

namespace {

// A move peer that opens the sub-association back to us, answers the move as done at once and then keeps the
// sub-association open, saying nothing, until it is told to let go.
class SilentSubAssociationPeer {
public:
    // Listens on a free port of its own and serves one association on a background thread. The
    // destructor sets release_, joins the thread and drops the network.
    SilentSubAssociationPeer(unsigned short destinationPort) : port_(testsupport::FreePort())
    {
        EXPECT_TRUE(ASC_initializeNetwork(NET_ACCEPTORREQUESTOR, port_, 5, &network_).good());
        thread_ = std::thread([this, destinationPort] { Serve(destinationPort); });
    }
    ~SilentSubAssociationPeer()
    {
        release_ = true;
        thread_.join();
        ASC_dropNetwork(&network_);
    }
    unsigned short Port() const { return port_; }
    void Release() { release_ = true; }

private:
    void Serve(unsigned short destinationPort)
    {
        T_ASC_Association* main = nullptr;
        // Waits up to 10 for the move requestor; if no association arrives, Serve just returns.
        if (ASC_receiveAssociation(network_, &main, 16384, nullptr, nullptr, OFFalse, DUL_NOBLOCK, 10).good()) {
            const char* classes[] = {kStudyRootMove};
            const char* syntaxes[] = {UID_LittleEndianExplicitTransferSyntax, UID_LittleEndianImplicitTransferSyntax};
            ASC_acceptContextsWithPreferredTransferSyntaxes(main->params, classes, 1, syntaxes, 2);
            ASC_acknowledgeAssociation(main);
            ServeMove(main, destinationPort);
        }
        // Whatever ServeMove did, the main association is aborted rather than released.
        if (main) {
            ASC_abortAssociation(main);
            ASC_destroyAssociation(&main);
        }
    }

    void ServeMove(T_ASC_Association* main, unsigned short destinationPort)
    {
        T_ASC_PresentationContextID context = 0;
        T_DIMSE_Message message;
        DcmDataset* keys = nullptr;
        // Reads the C-MOVE command and its identifier and discards the keys; a failed read ends
        // serving with no response.
        if (DIMSE_receiveCommand(main, DIMSE_BLOCKING, 0, &context, &message, nullptr).bad() ||
            DIMSE_receiveDataSetInMemory(main, DIMSE_BLOCKING, 0, &context, &keys, nullptr, nullptr).bad())
            return;
        delete keys;

        T_ASC_Parameters* params = nullptr;
        ASC_createAssociationParameters(&params, 16384);
        // The sub-association calls the move destination's AE title at the given port and proposes
        // CT storage only.
        ASC_setAPTitles(params, "MOVESCP", message.msg.CMoveRQ.MoveDestination, nullptr);
        const std::string address = "127.0.0.1:" + std::to_string(destinationPort);
        ASC_setPresentationAddresses(params, "localhost", address.c_str());
        const char* syntaxes[] = {UID_LittleEndianExplicitTransferSyntax};
        ASC_addPresentationContext(params, 1, kCT, syntaxes, 1);
        T_ASC_Association* sub = nullptr;
        if (ASC_requestAssociation(network_, params, &sub).bad()) {
            if (sub)
                ASC_destroyAssociation(&sub);
            return;
        }

        // A success response without a data set is sent at once, before any sub-operation, so the
        // requester's move is answered while the sub-association is still open.
        T_DIMSE_C_MoveRSP response{};
        response.MessageIDBeingRespondedTo = message.msg.CMoveRQ.MessageID;
        response.DimseStatus = STATUS_Success;
        response.DataSetType = DIMSE_DATASET_NULL;
        OFStandard::strlcpy(response.AffectedSOPClassUID, kStudyRootMove, sizeof response.AffectedSOPClassUID);
        response.opts = O_MOVE_AFFECTEDSOPCLASSUID;
        DIMSE_sendMoveResponse(main, context, &message.msg.CMoveRQ, &response, nullptr, nullptr);
        // Keeps the sub-association open and silent, checking every 20 ms, until Release or the
        // destructor sets the flag; the sub-association is then aborted.
        while (!release_)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASC_abortAssociation(sub);
        ASC_destroyAssociation(&sub);
    }

    unsigned short port_;
    T_ASC_Network* network_ = nullptr;
    // Atomic because the test thread sets it while the server thread reads it.
    std::atomic<bool> release_{false};
    std::thread thread_;
};

}  // namespace

TEST(QueryUser, MoveEndsWhenThePeerKeepsItsSubAssociationOpenAndSilent)
{
    const unsigned short ourPort = testsupport::FreePort();
    DicomNetwork net;
    ASSERT_TRUE(net.Initialize(ourPort, NET_ACCEPTORREQUESTOR).good());
    SilentSubAssociationPeer peer(ourPort);
    Association<std::string> a;
    // The DIMSE timeout of 2 bounds how long the handler may wait on the silent sub-association.
    a.SetDimseTimeout(2);
    a.AddPresentationContext(kStudyRootMove);
    ASSERT_TRUE(a.request_assoc(net, "MOVESCP", "OURSCU", "localhost", peer.Port()));

    StoringHandler handler;
    DcmDataset keys = StudyKeys(kStudyA);
    // Runs on another thread so that the test's wait for it can be bounded.
    auto moved = std::async(std::launch::async, [&] { return a.Move("OURSCU", &keys, &handler, 0, kStudyRootMove); });
    // far longer than the time-out; the peer lets go afterwards either way, so a failure cannot hang the run
    const bool ended = moved.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Releases the peer after the wait, whether or not the move ended.
    peer.Release();
    EXPECT_TRUE(ended) << "the move waits for the silent sub-association";
    // Move still returns true, and the handler has dropped the silent sub-association.
    EXPECT_TRUE(moved.get());
    EXPECT_EQ(handler.GetAssociation(), nullptr) << "the silent sub-association is ended";
}
