/*
 * Drives each DIMSE-N request of Association against a ScriptedPeer whose answers are listed on
 * its command line, and checks both what the caller gets back and what the peer records. The
 * NOperation table lets one loop run the same five-answer script through every operation, with one
 * column for each place where the kinds differ. Before each call, the reply pointer is set to a
 * sentinel on the stack, so the test can tell whether the call wrote it. Anything other than the
 * sentinel then belongs to the test and is deleted. Further tests cover the instance UID that
 * N-CREATE hands back, refusal of a class the peer did not accept, and the DIMSE timeout.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "scu_peers.h"
#include "support/test_support.h"
#include "toolkit/association/association.h"

using scutest::PeerRequest;
using scutest::ScriptedPeer;

namespace {

const char* const kMpps = "1.2.840.10008.3.1.2.3.3";
const char* const kCommitment = "1.2.840.10008.1.20.1";
const char* const kInstance = "1.2.3.4.100";
// The last condition code expected after a failure answer; the refusal test below expects the same
// upper value with 1 in the low bits.
const unsigned long kDimseCommandFailed = 1024ul << 16;

// Wraps a requestor network whose Initialize result is checked during construction, so every test
// sets it up the same way.
struct RequestorNetwork {
    RequestorNetwork() { EXPECT_TRUE(network.Initialize(0, NET_REQUESTOR).good()); }
    DicomNetwork network;
};

// One signature for all six N operations: the association, the SOP class, the data set to send,
// and the out-pointer that receives the peer's reply data set.
typedef std::function<bool(Association<std::string>&, const char* sopClass, DcmDataset*, DcmDataset**)> NCall;

// One row of the table: the request kind and what the five-answer script of the first test should
// yield for it.
struct NOperation {
    const char* kind;  // as the peer records it
    NCall call;
    int extra;              // event type, action type or attribute list length the peer sees
    bool answersWithData;   // the peer's response of this kind may carry a data set
    bool replyOnFailure;    // the data set of a failure answer is handed to the caller
    bool trueOnOtherID;     // status 0 for another message ID
    bool failureCondition;  // a failure status leaves "DIMSE Command Failed"
};

// Builds the table anew on each call. N-EVENT-REPORT is sent with event type 7, hence its extra
// value of 7. The peer records 1 for NAction, which takes no action type argument. Only N-DELETE
// is marked as never answering with data, and only N-CREATE expects false for a status-0 answer
// under another message ID.
std::vector<NOperation> Operations()
{
    return {
        {"nevent",
         [](Association<std::string>& a, const char* c, DcmDataset* d, DcmDataset** r) {
             return a.NEventReport(c, kInstance, d, 7, r);
         },
         7, true, false, true, false},
        {"naction",
         [](Association<std::string>& a, const char* c, DcmDataset* d, DcmDataset** r) {
             return a.NAction(c, kInstance, d, r);
         },
         1, true, true, true, true},
        {"ncreate",
         [](Association<std::string>& a, const char* c, DcmDataset* d, DcmDataset** r) {
             // A writable copy of kInstance, because NCreate takes char** and may replace the
             // pointer; the request thus carries the same instance UID that the first test checks
             // for every kind.
             char given[] = "1.2.3.4.100";
             char* uid = given;
             return a.NCreate(c, &uid, d, r);
         },
         0, true, true, false, false},
        {"ndelete",
         [](Association<std::string>& a, const char* c, DcmDataset* d, DcmDataset** r) {
             return a.NDelete(c, kInstance, d, r);
         },
         0, false, false, true, true},
        {"nget",
         [](Association<std::string>& a, const char* c, DcmDataset* d, DcmDataset** r) {
             return a.NGet(c, kInstance, d, r);
         },
         0, true, true, true, true},
        {"nset",
         [](Association<std::string>& a, const char* c, DcmDataset* d, DcmDataset** r) {
             return a.NSet(c, kInstance, d, r);
         },
         0, true, true, true, true},
    };
}

// True only when a reply exists and carries PatientID "REPLY". Null gives false, and so does the
// empty sentinel, which lacks the element.
bool HasReplyMark(DcmDataset* reply)
{
    OFString id;
    return reply && reply->findAndGetOFString(DCM_PatientID, id).good() && id == "REPLY";
}

}  // namespace

// Every answer, including those whose data set nobody reads, leaves the association in step for the next request.
TEST(NServiceUser, EachOperationReadsItsAnswersAndStaysInStep)
{
    for (const NOperation& op : Operations()) {
        SCOPED_TRACE(op.kind);
        // The five comma-separated answers are used in order, one per entry of steps below. They
        // are success, status 0x0110, status 0 with another message ID, status 0 under another
        // response kind, and success again; each carries a data set.
        ScriptedPeer peer(std::string("--accept 1.2.840.10008.3.1.2.3.3 --on ") + op.kind +
                          "=0+data,0x0110+data,0+otherid+data,0+wrongkind+data,0+data");
        RequestorNetwork net;
        Association<std::string> a;
        a.AddPresentationContext(kMpps);
        ASSERT_TRUE(a.request_assoc(net.network, "PEER", "OURS", "localhost", peer.Port()));
        DcmDataset sent;
        sent.putAndInsertString(DCM_PatientID, "SENT");

        struct Step {
            const char* name;
            bool result;
            bool reply;
        };
        // The third and fourth answers must never surface a reply, and the fifth must succeed like
        // the first. This shows the mismatched answers were consumed rather than left for the next
        // request.
        const Step steps[] = {
            {"success with data", true, op.answersWithData},
            {"failure status with data", false, op.replyOnFailure},
            {"another message ID", op.trueOnOtherID, false},
            {"another response kind", false, false},
            {"success again", true, op.answersWithData},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            // A fresh sentinel for each step: if a call does not write reply, it still points here
            // and the nullptr check fails, so every call must set reply itself.
            DcmDataset sentinel;
            DcmDataset* reply = &sentinel;
            EXPECT_EQ(op.call(a, kMpps, &sent, &reply), step.result) << a.GetLastErrorText();
            EXPECT_EQ(HasReplyMark(reply), step.reply);
            if (!step.reply) {
                EXPECT_EQ(reply, nullptr);
            }
            // Only a reply the call created belongs to the test; the sentinel lives on the stack.
            if (reply != &sentinel)
                delete reply;
            // Checked only after the failure-status answer. N-ACTION, N-DELETE, N-GET and N-SET
            // leave kDimseCommandFailed, while N-EVENT-REPORT and N-CREATE leave 0.
            if (&step == &steps[1]) {
                EXPECT_EQ(a.GetLastConditionCode(), op.failureCondition ? kDimseCommandFailed : 0u);
            }
        }
        EXPECT_TRUE(a.Release());

        const std::vector<PeerRequest> requests = peer.Requests();
        ASSERT_EQ(requests.size(), 5u);
        for (size_t i = 0; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].kind, op.kind);
            // Message IDs run from 1 to 5 without gaps, so none of the odd answers made the
            // association skip or reuse an ID.
            EXPECT_EQ(requests[i].messageID, static_cast<int>(i + 1));
            EXPECT_EQ(requests[i].sopClassUID, kMpps);
            EXPECT_EQ(requests[i].sopInstanceUID, kInstance);
            EXPECT_EQ(requests[i].extra, op.extra);
            // Every request is expected to carry data because each call passes the sent data set.
            EXPECT_TRUE(requests[i].data);
        }
        // The data set of the first request as the peer kept it, which must hold the caller's SENT
        // mark.
        std::unique_ptr<DcmFileFormat> first = peer.Dataset(1);
        ASSERT_TRUE(first);
        OFString id;
        EXPECT_TRUE(first->getDataset()->findAndGetOFString(DCM_PatientID, id).good());
        EXPECT_EQ(id, "SENT");
    }
}

TEST(NServiceUser, CreateHandsBackTheInstanceThePeerNamed)
{
    ScriptedPeer peer("--accept 1.2.840.10008.3.1.2.3.3 --on ncreate=0+uid=1.2.3.9,0,0,0x0110+uid=1.2.3.9");
    RequestorNetwork net;
    Association<std::string> a;
    a.AddPresentationContext(kMpps);
    ASSERT_TRUE(a.request_assoc(net.network, "PEER", "OURS", "localhost", peer.Port()));

    struct Case {
        const char* name;
        const char* given;     // null: no instance UID
        bool result;
        const char* returned;  // the UID the caller's pointer shows afterwards
        unsigned long condition;
    };
    // An instance the peer names replaces the caller's pointer, even on failure. When neither side
    // names one, the call fails and leaves the pointer null.
    const Case cases[] = {
        {"peer names the instance", nullptr, true, "1.2.3.9", 0},
        {"nobody names it", nullptr, false, nullptr, 0},
        {"caller named it", "1.2.3.8", true, "1.2.3.8", 0},
        {"peer names it and fails", "1.2.3.8", false, "1.2.3.9", kDimseCommandFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string givenText = c.given ? c.given : "";
        // A writable, NUL-terminated buffer for a UID the caller names; when the case gives none,
        // uid starts out null instead.
        std::vector<char> given(givenText.begin(), givenText.end());
        given.push_back('\0');
        char* uid = c.given ? given.data() : nullptr;
        DcmDataset attributes;
        attributes.putAndInsertString(DCM_Modality, "CT");
        DcmDataset* reply = nullptr;
        EXPECT_EQ(a.NCreate(kMpps, &uid, &attributes, &reply), c.result);
        // No case expects a reply data set.
        EXPECT_EQ(reply, nullptr);
        if (c.returned) {
            ASSERT_NE(uid, nullptr);
            EXPECT_STREQ(uid, c.returned);
        } else {
            EXPECT_EQ(uid, nullptr);
        }
        // A pointer other than the caller's buffer was allocated by NCreate and is freed here with
        // delete[].
        if (uid && uid != given.data())
            delete[] uid;
        // A zero condition in the table means the code is not checked for that case.
        if (c.condition) {
            EXPECT_EQ(a.GetLastConditionCode(), c.condition);
        }
    }
    EXPECT_TRUE(a.Release());

    const std::vector<PeerRequest> requests = peer.Requests();
    ASSERT_EQ(requests.size(), 4u);
    // The peer records "-" for a request without an instance UID, so the first two requests went
    // out without one.
    EXPECT_EQ(requests[0].sopInstanceUID, "-");
    EXPECT_EQ(requests[1].sopInstanceUID, "-");
    EXPECT_EQ(requests[2].sopInstanceUID, "1.2.3.8");
    EXPECT_EQ(requests[3].sopInstanceUID, "1.2.3.8");
}

TEST(NServiceUser, ClassNotAcceptedSendsNothingAndKeepsTheMessageCounter)
{
    // The peer accepts only the commitment class, so the MPPS context proposed below is rejected.
    ScriptedPeer peer("--accept 1.2.840.10008.1.20.1");
    RequestorNetwork net;
    Association<std::string> a;
    a.AddPresentationContext(kCommitment);
    a.AddPresentationContext(kMpps);
    ASSERT_TRUE(a.request_assoc(net.network, "PEER", "OURS", "localhost", peer.Port()));
    ASSERT_FALSE(a.IsSOPClassAccepted(kMpps));

    for (const NOperation& op : Operations()) {
        SCOPED_TRACE(op.kind);
        DcmDataset sentinel;
        DcmDataset* reply = &sentinel;
        // Each refused call passes no data set and must set reply to null instead of leaving the
        // sentinel.
        EXPECT_FALSE(op.call(a, kMpps, nullptr, &reply));
        EXPECT_EQ(reply, nullptr);
        EXPECT_EQ(a.GetLastConditionCode(), (1024ul << 16) | 1);
        EXPECT_EQ(a.GetLastErrorText(),
                  "SOP Class not negotiated, not proposed or not accepted. SOP CLASS UIS is: 1.2.840.10008.3.1.2.3.3");
    }
    // A call on the accepted class afterwards reaches the peer as message ID 1. The refused calls
    // therefore used up no IDs, unlike refused Find and Move calls in the query tests.
    EXPECT_TRUE(a.NAction(kCommitment, "1.2.840.10008.1.20.1.1", nullptr, nullptr));
    EXPECT_TRUE(a.Release());

    const std::vector<PeerRequest> requests = peer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, "naction");
    EXPECT_EQ(requests[0].messageID, 1);
    // Both the data set and the reply pointer are null here, so the peer records a request without
    // data.
    EXPECT_FALSE(requests[0].data);
}

TEST(NServiceUser, SilentPeerIsGivenUpAfterTheDimseTimeout)
{
    ScriptedPeer peer("--accept 1.2.840.10008.1.20.1 --on naction=silent");
    RequestorNetwork net;
    Association<std::string> a;
    a.AddPresentationContext(kCommitment);
    // A DIMSE timeout of 1 against a peer scripted to stay silent on N-ACTION. The five-second
    // bound on elapsed time checks that the call gave up rather than blocking.
    a.SetDimseTimeout(1);
    ASSERT_TRUE(a.request_assoc(net.network, "PEER", "OURS", "localhost", peer.Port()));
    DcmDataset* reply = nullptr;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(a.NAction(kCommitment, "1.2.840.10008.1.20.1.1", nullptr, &reply));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(reply, nullptr);
}
