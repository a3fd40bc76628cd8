/*
 * Exercises the requesting side of Association<std::string> against a ScriptedPeer, which records
 * what it receives. The tests cover how presentation contexts are collected in a
 * PresentationContextMap, how they are split and numbered when proposed, what identity and
 * addresses go out, and which requests are refused before any connection. Each test follows the
 * same order: add contexts, call request_assoc on a DicomNetwork set up as requestor, inspect the
 * outcome, then Release. The peer's recorded contexts and association values are checked
 * afterwards, so an empty "calling" value shows that no association reached it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "scu_peers.h"
#include "support/test_support.h"
#include "toolkit/association/association.h"

using scutest::PeerContext;
using scutest::ScriptedPeer;
using testsupport::CapturedLog;

namespace {

// UIDs shared by the tests; the peer scripts below spell some of them out in full.
const char* const kExplicitLE = "1.2.840.10008.1.2.1";
const char* const kExplicitBE = "1.2.840.10008.1.2.2";
const char* const kImplicitLE = "1.2.840.10008.1.2";
const char* const kJpegLossless = "1.2.840.10008.1.2.4.70";
const char* const kJpegBaseline = "1.2.840.10008.1.2.4.50";
const char* const kVerification = "1.2.840.10008.1.1";
const char* const kCT = "1.2.840.10008.5.1.4.1.1.2";
const char* const kMR = "1.2.840.10008.5.1.4.1.1.4";

// Opens a requestor network on port 0 for one test; a failed Initialize marks the test failed but
// does not stop it.
struct RequestorNetwork {
    RequestorNetwork() { EXPECT_TRUE(network.Initialize(0, NET_REQUESTOR).good()); }
    DicomNetwork network;
};

}  // namespace

TEST(AssociationRequest, TransferSyntaxesAreKeptOnceInTheOrderAdded)
{
    // Keys are UID strings, so iteration follows text order, not insertion order: Verification
    // (…1.1) sorts before CT (…5.1.4.1.1.2).
    PresentationContextMap map;
    AddTransferSyntax(map, kCT, kJpegLossless);
    AddTransferSyntax(map, kCT, kImplicitLE);
    // A transfer syntax already listed for an abstract syntax is dropped, which leaves CT with two
    // entries in first-added order.
    AddTransferSyntax(map, kCT, kJpegLossless);
    AddTransferSyntax(map, kVerification, kExplicitLE);
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.begin()->first, kVerification);  // ordered by UID text
    EXPECT_EQ(map[kCT], (std::list<std::string>{kJpegLossless, kImplicitLE}));
}

TEST(AssociationRequest, ProposesContextsInMapOrderWithTheSystemIdentity)
{
    // The peer accepts Verification, and MR only with JPEG baseline, so CT stays unaccepted.
    ScriptedPeer peer("--accept 1.2.840.10008.1.1 --accept 1.2.840.10008.5.1.4.1.1.4=1.2.840.10008.1.2.4.50");
    RequestorNetwork net;
    Association<std::string> a;
    a.AddPresentationContext(kMR, kJpegLossless);
    a.AddPresentationContext(kMR, kExplicitLE);
    a.AddPresentationContext(kMR, kJpegBaseline);
    a.AddPresentationContext(kMR, kImplicitLE);
    a.AddPresentationContext(kCT, kJpegLossless);
    // With no transfer syntax given, the default set of explicit LE, explicit BE and implicit LE
    // is proposed, as the expected table shows.
    a.AddPresentationContext(kCT);
    a.AddPresentationContext(kCT);  // nothing new
    a.AddPresentationContext(kVerification);

    // The calling title OURS and the called title PEER are checked on the peer side below.
    ASSERT_TRUE(a.request_assoc(net.network, "PEER", "OURS", "localhost", peer.Port())) << a.GetLastErrorText();
    EXPECT_TRUE(a.IsSOPClassAccepted(kVerification));
    EXPECT_TRUE(a.IsSOPClassAccepted(kMR));
    EXPECT_FALSE(a.IsSOPClassAccepted(kCT));
    // The accepted MR context is the JPEG baseline one, which was proposed as ID 9.
    EXPECT_EQ(a.GetPresentationContextID(kMR), 9);
    // A null abstract syntax yields 0 rather than a failure.
    EXPECT_EQ(a.GetPresentationContextID(nullptr), 0);
    EXPECT_TRUE(a.Release());
    // A second release finds no open association and returns false, and context IDs read 0 from
    // then on.
    EXPECT_FALSE(a.Release());
    EXPECT_EQ(a.GetPresentationContextID(kVerification), 0);

    struct Expected {
        int id;
        const char* abstractSyntax;
        std::vector<std::string> transferSyntaxes;
    };
    // Contexts go out in map order with odd IDs 1, 3, 5 and so on. Within one abstract syntax,
    // each compressed syntax gets its own context first, in the order added, and the uncompressed
    // syntaxes share a final context. MR's four syntaxes therefore become 7 (JPEG lossless), 9
    // (JPEG baseline) and 11 (explicit LE and implicit LE).
    const std::vector<Expected> expected = {
        {1, kVerification, {kExplicitLE, kExplicitBE, kImplicitLE}},
        {3, kCT, {kJpegLossless}},
        {5, kCT, {kExplicitLE, kExplicitBE, kImplicitLE}},
        {7, kMR, {kJpegLossless}},
        {9, kMR, {kJpegBaseline}},
        {11, kMR, {kExplicitLE, kImplicitLE}},
    };
    const std::vector<PeerContext> contexts = peer.Contexts();
    ASSERT_EQ(contexts.size(), expected.size());
    for (size_t i = 0; i < contexts.size(); ++i) {
        EXPECT_EQ(contexts[i].id, expected[i].id) << i;
        EXPECT_EQ(contexts[i].abstractSyntax, expected[i].abstractSyntax) << i;
        EXPECT_EQ(contexts[i].transferSyntaxes, expected[i].transferSyntaxes) << i;
    }
    // Implementation class UID, version name and maximum PDU length come from the toolkit itself,
    // since the test never sets them.
    EXPECT_EQ(peer.AssociationValue("implementation"), "2.16.999.548210.7734.1");
    EXPECT_EQ(peer.AssociationValue("version"), "TOVMA_2_2_2_2");
    EXPECT_EQ(peer.AssociationValue("calling"), "OURS");
    EXPECT_EQ(peer.AssociationValue("called"), "PEER");
    EXPECT_EQ(peer.AssociationValue("maxpdu"), "32768");
}

TEST(AssociationRequest, CalledAddressPadsThePortToFiveCharacters)
{
    // Padding is checked with a port from each helper. Port 104 would give "localhost:  104" with
    // two spaces, while a five-digit port gets none.
    for (const unsigned short port : {scutest::FreeShortPort(), testsupport::FreePort()}) {
        ScriptedPeer peer("--accept 1.2.840.10008.1.1", port);
        RequestorNetwork net;
        Association<std::string> a;
        a.AddPresentationContext(kVerification);
        ASSERT_TRUE(a.request_assoc(net.network, "PEER", "OURS", "localhost", port)) << a.GetLastErrorText();
        const std::string digits = std::to_string(port);
        const std::string expected = "localhost:" + std::string(5 - digits.size(), ' ') + digits;
        // Read from the DUL parameters of the open association, before Release.
        EXPECT_EQ(a.GetAssociation()->params->DULparams.calledPresentationAddress, expected);
        EXPECT_TRUE(a.Release());
    }
}

TEST(AssociationRequest, VerboseModeDumpsRequestAndResponse)
{
    ScriptedPeer peer("--accept 1.2.840.10008.1.1");
    RequestorNetwork net;
    Association<std::string> a;
    a.AddPresentationContext(kVerification);
    // Captures INFO lines and above while the verbose dumps are on.
    CapturedLog log(LOG_INFO);
    Association<std::string>::SetVerbose(true);
    const bool accepted = a.request_assoc(net.network, "PEER", "OURS", "localhost", peer.Port());
    // Verbose is static, so it is switched off before the assertion; otherwise a failed request
    // would leave it on for later tests.
    Association<std::string>::SetVerbose(false);
    ASSERT_TRUE(accepted);
    EXPECT_TRUE(log.Contains("\tINFO\tAssociation Request Parameteres:\n")) << log.Text();
    EXPECT_TRUE(log.Contains("\tINFO\tAssociation Request Result: Normal\nAssociation Response Parameteres:\n"))
        << log.Text();
    // The dump includes the implementation class UID sent in the request.
    EXPECT_TRUE(log.Contains("2.16.999.548210.7734.1")) << log.Text();
    EXPECT_TRUE(a.Release());
}

TEST(AssociationRequest, PrintClassesFallBackToTheMetaClassContext)
{
    // Only 1.2.840.10008.5.1.1.18 is proposed and accepted, and it becomes context ID 1.
    ScriptedPeer peer("--accept 1.2.840.10008.5.1.1.18");
    RequestorNetwork net;
    Association<std::string> a;
    a.AddPresentationContext("1.2.840.10008.5.1.1.18");
    ASSERT_TRUE(a.request_assoc(net.network, "PEER", "OURS", "localhost", peer.Port()));
    EXPECT_EQ(a.GetPresentationContextID("1.2.840.10008.5.1.1.16"), 1);   // Printer
    EXPECT_EQ(a.GetPresentationContextID("1.2.840.10008.5.1.1.1"), 1);    // Film Session
    EXPECT_EQ(a.GetPresentationContextID("1.2.840.10008.5.1.1.4.1"), 1);  // Color Image Box
    EXPECT_EQ(a.GetPresentationContextID("1.2.840.10008.5.1.1.4"), 0);    // Grayscale Image Box
    EXPECT_EQ(a.GetPresentationContextID(kCT), 0);
    EXPECT_TRUE(a.Release());
}

// Requests that must fail before any connection is made.
TEST(AssociationRequest, RefusedBeforeConnecting)
{
    // Each case fills the map with the given number of distinct abstract syntaxes and expects a
    // refusal, an ERROR log line and matching condition text.
    struct Case {
        const char* name;
        int abstractSyntaxes;
        const char* logLine;
        const char* conditionText;
    };
    const Case cases[] = {
        {"empty map", 0, "In request_assoc Presentation context is empty", "perhaps wrong parameters"},
        {"129 contexts", 129, "In request_assoc too many presentation contexts: 129 (at most 128)",
         "Too many presentation contexts: 129 (at most 128)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer("--accept 1.2.840.10008.1.1");
        RequestorNetwork net;
        Association<std::string> a;
        // Adds UIDs 1.2.3.4.1 upward, each with the default transfer syntaxes, so 129 calls make
        // 129 map entries.
        for (int i = 0; i < c.abstractSyntaxes; ++i)
            a.AddPresentationContext(("1.2.3.4." + std::to_string(i + 1)).c_str());
        CapturedLog log(LOG_ERROR);
        EXPECT_FALSE(a.request_assoc(net.network, "PEER", "OURS", "localhost", peer.Port()));
        EXPECT_TRUE(log.Contains("\tERROR\t" + std::string(c.logLine))) << log.Text();
        EXPECT_NE(a.GetLastErrorText().find(c.conditionText), std::string::npos) << a.GetLastErrorText();
        // No association object is created and the peer records no calling title, so nothing was
        // sent.
        EXPECT_EQ(a.GetAssociation(), nullptr);
        EXPECT_EQ(peer.AssociationValue("calling"), "");
    }
}

TEST(AssociationRequest, LongHostIsRefusedRatherThanCut)
{
    // 127.0.0.1 written in 58 characters: with ":" and five digits the address needs 64, one more than the
    // library keeps, and cut it would name the port of the first four digits.
    const std::string host = std::string(48, '0') + "0177.0.0.1";
    // FreePortWithFreeTenth supplies a port whose tenth is also free, so a second peer can listen
    // where a truncated address would lead.
    const unsigned short port = scutest::FreePortWithFreeTenth();
    ScriptedPeer peer("--accept 1.2.840.10008.1.1", port);
    ScriptedPeer cutPeer("--accept 1.2.840.10008.1.1", port / 10);
    RequestorNetwork net;
    Association<std::string> a;
    a.AddPresentationContext(kVerification);
    CapturedLog log(LOG_ERROR);
    EXPECT_FALSE(a.request_assoc(net.network, "PEER", "OURS", host.c_str(), port));
    EXPECT_TRUE(log.Contains("\tERROR\tIn request_assoc ASC_setPresentationAddresses failed")) << log.Text();
    EXPECT_NE(a.GetLastErrorText().find("Called presentation address too long"), std::string::npos);
    // Neither peer records a calling title after the refusal, so no connection was made under the
    // full port or the cut one.
    EXPECT_EQ(peer.AssociationValue("calling"), "");
    EXPECT_EQ(cutPeer.AssociationValue("calling"), "");

    // One character less fits and reaches the peer.
    EXPECT_TRUE(a.request_assoc(net.network, "PEER", "OURS", host.substr(1).c_str(), port)) << a.GetLastErrorText();
    // The 57-character host, plus ":" and five digits, comes to 63 characters, which is enough for
    // the association to reach the peer.
    EXPECT_EQ(peer.AssociationValue("calling"), "OURS");
    EXPECT_TRUE(a.Release());
}

TEST(AssociationRequest, OneHundredTwentyEightContextsAreProposed)
{
    // Only the last UID added is accepted, so the peer has to look through all 128 proposals.
    ScriptedPeer peer("--accept 1.2.3.4.128");
    RequestorNetwork net;
    Association<std::string> a;
    for (int i = 0; i < 128; ++i)
        a.AddPresentationContext(("1.2.3.4." + std::to_string(i + 1)).c_str(), kImplicitLE);
    ASSERT_TRUE(a.request_assoc(net.network, "PEER", "OURS", "localhost", peer.Port())) << a.GetLastErrorText();
    const std::vector<PeerContext> contexts = peer.Contexts();
    ASSERT_EQ(contexts.size(), 128u);
    // 128 contexts at odd IDs end at 2 × 128 − 1 = 255.
    EXPECT_EQ(contexts.back().id, 255);
    // The map sorts by text, so "1.2.3.4.128" is not the last proposal ("1.2.3.4.99" follows it);
    // its ID is looked up rather than assumed.
    for (const PeerContext& context : contexts) {
        if (context.abstractSyntax == "1.2.3.4.128") {
            EXPECT_EQ(a.GetPresentationContextID("1.2.3.4.128"), context.id);
        }
    }
    EXPECT_TRUE(a.Release());
}
