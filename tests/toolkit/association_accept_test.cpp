/*
 * Starts an AcceptorServer and drives it with the echoscu and storescu tools or with
 * TestRequester. Each test checks what the peer saw against the server's AcceptorEvents counters.
 * The tests cover the identity in an accepted echo, refusals and their reason codes, and which
 * presentation contexts pass under the default policy or a named profile. They also cover storage
 * commitment roles, 20 simultaneous peers, the texts of the verbose log, and the states of a
 * ConnectionHandOff. Counters are read only after WaitFor sees the expected number of ended
 * associations, so they hold final values.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "dcmtk/dcmnet/dcasccfg.h"
#include "support/test_support.h"
#include "toolkit/network/connection_hand_off.h"
#include "test_acceptor.h"
#include "test_requester.h"



namespace {

const char* const kCT = "1.2.840.10008.5.1.4.1.1.2";
const char* const kMR = "1.2.840.10008.5.1.4.1.1.4";
const char* const kExplicitLE = "1.2.840.10008.1.2.1";
const char* const kExplicitBE = "1.2.840.10008.1.2.2";
const char* const kImplicitLE = "1.2.840.10008.1.2";
const char* const kJpegLosslessSV1 = "1.2.840.10008.1.2.4.70";

std::string Echo(unsigned short port, const std::string& calledAE = "CORVANE", const std::string& callingAE = "SENDER")
{
    // -d makes echoscu print its debug output, which includes the parameter dump checked below.
    // -aec gives the called AE and -aet the calling AE.
    return testsupport::Run(std::string(ECHOSCU) + " -d -aec " + calledAE + " -aet " + callingAE + " 127.0.0.1 " +
               std::to_string(port))
        .output;
}

// Profiles an acceptor may be configured with.
struct Profiles {
    // "CTOnly" offers CT with explicit little endian only. "Duplicate" lists CT twice with
    // different syntaxes, and the refusal test expects an acceptor given that profile to refuse
    // with code 1.
    Profiles()
    {
        configuration.addTransferSyntax("ExplicitLE", kExplicitLE);
        configuration.addTransferSyntax("ImplicitLE", kImplicitLE);
        configuration.addPresentationContext("CTContexts", kCT, "ExplicitLE");
        configuration.addProfile("CTOnly", "CTContexts");
        configuration.addPresentationContext("TwiceCT", kCT, "ExplicitLE");
        configuration.addPresentationContext("TwiceCT", kCT, "ImplicitLE");
        configuration.addProfile("Duplicate", "TwiceCT");
    }
    DcmAssociationConfiguration configuration;
};

bool AllowOnlyUsFromKnownCallers(const std::string& calling, const std::string& called)
{
    // Example: calling SENDER to CORVANE passes. Calling BADCALLER or calling ELSEWHERE fails.
    return called == "CORVANE" && calling != "BADCALLER";
}

}  // namespace

TEST(AcceptAssociation, EchoIsAnsweredUnderOurImplementationIdentity)
{
    AcceptorServer server;
    const std::string out = Echo(server.Port());
    EXPECT_NE(out.find("Received Echo Response (Success)"), std::string::npos) << out;
    EXPECT_NE(out.find("Their Implementation Class UID:    2.16.999.548210.7734.1"), std::string::npos) << out;
    EXPECT_NE(out.find("Their Implementation Version Name: TOVMA_2_2_2_2"), std::string::npos) << out;
    EXPECT_NE(out.find("Their Max PDU Receive Size:  32768"), std::string::npos) << out;
    EXPECT_NE(out.find("Responding Application Name: CORVANE"), std::string::npos) << out;
    // Events are recorded on the server's side, so the counters are read only once the association
    // has ended.
    ASSERT_TRUE(server.WaitFor([](const AcceptorEvents& e) { return e.ended == 1; }, 5000));
    const AcceptorEvents events = server.Events();
    EXPECT_EQ(events.echoes, 1);  // OnEcho's false changes nothing
    EXPECT_EQ(events.released, 1);
}

TEST(AcceptAssociation, RefusalsCarryTheirReason)
{
    Profiles profiles;
    struct Case {
        const char* name;
        const char* calledAE;
        const char* callingAE;
        const char* profile;  // null: default policy
        const char* expectedReason;
        int expectedCode;
    };
    // Each case maps a refusal to the text echoscu must print and the code the server must record.
    // A null profile leaves the default policy in place.
    const Case cases[] = {
        {"called AE not ours", "ELSEWHERE", "SENDER", nullptr, "Called AE Title Not Recognized", 4},
        {"calling AE refused", "CORVANE", "BADCALLER", nullptr, "Calling AE Title Not Recognized", 3},
        {"unknown profile", "CORVANE", "SENDER", "NoSuchProfile", "Temporary Congestion", 1},
        {"profile invalid for an acceptor", "CORVANE", "SENDER", "Duplicate", "Temporary Congestion", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AcceptorOptions options;
        options.allow = AllowOnlyUsFromKnownCallers;
        if (c.profile) {
            options.profiles = &profiles.configuration;
            options.profileName = c.profile;
        }
        // A fresh server per case keeps every counter at zero before the case runs.
        AcceptorServer server(options);
        const std::string out = Echo(server.Port(), c.calledAE, c.callingAE);
        EXPECT_NE(out.find("Association Rejected"), std::string::npos) << out;
        EXPECT_NE(out.find(c.expectedReason), std::string::npos) << out;
        ASSERT_TRUE(server.WaitFor([](const AcceptorEvents& e) { return e.ended == 1; }, 5000));
        const AcceptorEvents events = server.Events();
        EXPECT_EQ(events.rejectCodes, std::vector<int>{c.expectedCode});
        // Each refusal must count as exactly one listen failure and one error.
        EXPECT_EQ(events.listenFailures, 1);
        EXPECT_EQ(events.errors, 1);
    }
}

TEST(AcceptAssociation, ForeignApplicationContextIsRefused)
{
    AcceptorServer server;
    TestRequester requester;
    // Proposes a valid context under an application context name other than the standard one. The
    // whole association must be refused permanently by the service user for that reason, and the
    // server records code 2.
    EXPECT_EQ(requester.Connect(server.Port(), {{"1.2.840.10008.1.1", {kImplicitLE}}}, "1.2.3.4.5"),
              DUL_ASSOCIATIONREJECTED);
    EXPECT_EQ(requester.Rejection().result, ASC_RESULT_REJECTEDPERMANENT);
    EXPECT_EQ(requester.Rejection().source, ASC_SOURCE_SERVICEUSER);
    EXPECT_EQ(requester.Rejection().reason, ASC_REASON_SU_APPCONTEXTNAMENOTSUPPORTED);
    ASSERT_TRUE(server.WaitFor([](const AcceptorEvents& e) { return e.ended == 1; }, 5000));
    EXPECT_EQ(server.Events().rejectCodes, std::vector<int>{2});
}

TEST(AcceptAssociation, DefaultPolicyPicksPreferredSyntaxesFromOurOwnClassList)
{
    struct Expected {
        ProposedContext proposed;
        const char* acceptedSyntax;  // with storage and JPEG lossless on; null: refused
        T_ASC_P_ResultReason result;
        // Entries that set this to false do not follow acceptStorage. The verification entry is
        // one of them, so the association is accepted under every policy.
        bool storageClass = true;
    };
    const std::vector<Expected> withStorage = {
        {{"1.2.840.10008.1.1", {kImplicitLE}}, kImplicitLE, ASC_P_ACCEPTANCE, false},
        // Uncompressed beats compressed; among them little endian explicit first.
        {{kCT, {kJpegLosslessSV1, kImplicitLE}}, kImplicitLE, ASC_P_ACCEPTANCE},
        {{kMR, {kImplicitLE, kExplicitBE, kExplicitLE}}, kExplicitLE, ASC_P_ACCEPTANCE},
        {{kCT, {kJpegLosslessSV1}}, kJpegLosslessSV1, ASC_P_ACCEPTANCE},
        {{kCT, {"1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.4.91"}}, "1.2.840.10008.1.2.4.50", ASC_P_ACCEPTANCE},
        {{kCT, {"1.2.840.10008.1.2.4.102", "1.2.840.10008.1.2.4.91"}}, "1.2.840.10008.1.2.4.91", ASC_P_ACCEPTANCE},
        {{kCT, {"1.2.840.10008.1.2.5"}}, nullptr, ASC_P_TRANSFERSYNTAXESNOTSUPPORTED},  // RLE
        // A storage class the library knows but this system never accepted.
        {{"1.2.840.10008.5.1.4.1.1.2.2", {kExplicitLE}}, nullptr, ASC_P_ABSTRACTSYNTAXNOTSUPPORTED},
        {{"1.2.840.10008.5.1.4.1.1.1.3", {kExplicitLE}}, kExplicitLE, ASC_P_ACCEPTANCE},
        {{"1.3.46.670589.2.5.1.1", {kExplicitLE}}, kExplicitLE, ASC_P_ACCEPTANCE},
        // Query/retrieve, worklist and storage commitment stay off while their hooks say so.
        {{"1.2.840.10008.5.1.4.1.2.2.1", {kExplicitLE}}, nullptr, ASC_P_ABSTRACTSYNTAXNOTSUPPORTED, false},
        {{"1.2.840.10008.5.1.4.31", {kExplicitLE}}, nullptr, ASC_P_ABSTRACTSYNTAXNOTSUPPORTED, false},
        {{"1.2.840.10008.1.20.1", {kExplicitLE}}, nullptr, ASC_P_ABSTRACTSYNTAXNOTSUPPORTED, false},
    };
    struct Policy {
        const char* name;
        bool storage;
        bool jpegLossless;
    };
    for (const Policy& policy : {Policy{"storage", true, true}, Policy{"storage without JPEG lossless", true, false},
                                 Policy{"no storage", false, true}}) {
        SCOPED_TRACE(policy.name);
        AcceptorOptions options;
        options.acceptStorage = policy.storage;
        options.acceptJpegLossless = policy.jpegLossless;
        AcceptorServer server(options);
        std::vector<ProposedContext> proposed;
        for (const Expected& e : withStorage)
            proposed.push_back(e.proposed);
        TestRequester requester;
        // All entries are proposed in one association, and the i-th result is read back by
        // position i.
        ASSERT_TRUE(requester.Connect(server.Port(), proposed).good());
        T_ASC_Parameters* params = requester.Get()->params;
        for (size_t i = 0; i < withStorage.size(); ++i) {
            Expected expected = withStorage[i];
            const std::string& abstract = expected.proposed.abstractSyntax;
            // The storage check runs first. Under "no storage" a storage class is refused as an
            // unsupported abstract syntax before any transfer syntax is considered.
            if (!policy.storage && expected.storageClass) {
                expected.acceptedSyntax = nullptr;
                expected.result = ASC_P_ABSTRACTSYNTAXNOTSUPPORTED;
            }
            // Only entries whose accepted syntax would be JPEG lossless change. Example: CT
            // offering only kJpegLosslessSV1 becomes transfer syntaxes not supported, while CT
            // offering kJpegLosslessSV1 and kImplicitLE still gets kImplicitLE.
            if (!policy.jpegLossless && expected.acceptedSyntax &&
                expected.acceptedSyntax == std::string(kJpegLosslessSV1)) {
                expected.acceptedSyntax = nullptr;
                expected.result = ASC_P_TRANSFERSYNTAXESNOTSUPPORTED;
            }
            T_ASC_PresentationContext context;
            ASSERT_TRUE(ASC_getPresentationContext(params, static_cast<int>(i), &context).good());
            SCOPED_TRACE(abstract);
            EXPECT_EQ(context.resultReason, expected.result);
            // The syntax is compared only for accepted contexts.
            if (expected.acceptedSyntax) {
                EXPECT_STREQ(context.acceptedTransferSyntax, expected.acceptedSyntax);
            }
        }
        // Releasing ends this association before the loop builds the next policy's server.
        requester.Release();
    }
}

TEST(AcceptAssociation, StorageCommitmentIsAcceptedInBothRoles)
{
    AcceptorOptions options;
    options.acceptStorageCommitment = true;
    AcceptorServer server(options);
    TestRequester requester;
    // Proposes storage commitment with the SCU/SCP role. The test expects acceptance and the same
    // combined role back.
    ASSERT_TRUE(requester.Connect(server.Port(), {{"1.2.840.10008.1.20.1", {kImplicitLE}, ASC_SC_ROLE_SCUSCP}}).good());
    T_ASC_PresentationContext context;
    ASSERT_TRUE(ASC_getPresentationContext(requester.Get()->params, 0, &context).good());
    EXPECT_EQ(context.resultReason, ASC_P_ACCEPTANCE);
    EXPECT_EQ(context.acceptedRole, ASC_SC_ROLE_SCUSCP);
    requester.Release();
}

TEST(AcceptAssociation, ProfileDecidesWhichContextsPass)
{
    Profiles profiles;
    AcceptorOptions options;
    options.profiles = &profiles.configuration;
    options.profileName = "CTOnly";
    testsupport::TempDir dir;
    // The lambda holds dir by reference. dir is declared before the server, so it outlives every
    // call the server makes.
    options.storeFileName = [&](int n) { return dir.File("received-" + std::to_string(n)); };
    AcceptorServer server(options);

    testsupport::TestImage ct;
    ct.sopInstanceUID = "1.2.3.4.5.6.7.101";
    testsupport::TestImage mr;
    mr.sopClassUID = kMR;
    mr.sopInstanceUID = "1.2.3.4.5.6.7.102";
    ASSERT_TRUE(testsupport::WriteTestImage(dir.File("ct.dcm"), ct));
    ASSERT_TRUE(testsupport::WriteTestImage(dir.File("mr.dcm"), mr));

    const std::string out = testsupport::Run(std::string(STORESCU) + " -v -R -aec CORVANE 127.0.0.1 " +
                                std::to_string(server.Port()) + " " + dir.File("ct.dcm") + " " + dir.File("mr.dcm"))
                                .output;
    ASSERT_TRUE(server.WaitFor([](const AcceptorEvents& e) { return e.ended == 1; }, 5000)) << out;
    // storescu sends both files. The expected stored list has only received-1, so under "CTOnly"
    // one file is stored.
    EXPECT_EQ(server.Events().storedFiles, std::vector<std::string>{dir.File("received-1")}) << out;
    EXPECT_NE(out.find("No presentation context for: (MR)"), std::string::npos) << out;
}

TEST(AcceptAssociation, ParallelPeersEachGetExactlyOneAssociation)
{
    const int peers = 20;
    AcceptorOptions options;
    options.requestTimeout = 3;
    AcceptorServer server(options);
    std::vector<testsupport::ProcessResult> results(peers);
    std::vector<std::thread> clients;
    for (int i = 0; i < peers; ++i)
        clients.emplace_back([&, i] {
            results[i] =
                testsupport::Run(std::string(ECHOSCU) + " -aec CORVANE 127.0.0.1 " + std::to_string(server.Port()));
        });
    for (std::thread& client : clients)
        client.join();
    for (int i = 0; i < peers; ++i)
        EXPECT_EQ(results[i].exitCode, 0) << results[i].output;

    ASSERT_TRUE(server.WaitFor([&](const AcceptorEvents& e) { return e.ended == peers; }, 10000));
    // Stop must return within 2000 after the last association ends, which the message reads as no
    // worker still being blocked.
    EXPECT_TRUE(server.Stop(2000)) << "a worker is still blocked";
    const AcceptorEvents events = server.Events();
    EXPECT_EQ(events.accepted, peers);
    EXPECT_EQ(events.echoes, peers);
    EXPECT_EQ(events.listenFailures, 0);
    EXPECT_EQ(events.ended, peers);
}

TEST(AcceptAssociation, VerboseDumpsAndLogLinesUseTheSystemTexts)
{
    struct VerboseOn {
        // The guard sets the verbose flag for this test and clears it on any exit, including a
        // failed ASSERT.
        VerboseOn() { Association<std::string>::SetVerbose(true); }
        ~VerboseOn() { Association<std::string>::SetVerbose(false); }
    } verbose;
    testsupport::CapturedLog log(LOG_DEBUG);
    AcceptorOptions options;
    options.allow = AllowOnlyUsFromKnownCallers;
    AcceptorServer server(options);
    // One echo is accepted and one, called ELSEWHERE, is refused with code 4, so the log holds
    // both paths.
    Echo(server.Port());
    Echo(server.Port(), "ELSEWHERE");
    ASSERT_TRUE(server.WaitFor([](const AcceptorEvents& e) { return e.ended == 2; }, 5000));
    // Each fragment must appear exactly as the system writes it, tab separators and level names
    // included.
    const char* const lines[] = {
        "\tINFO\tGot Association Request: ",
        "\tDEBUG\tASSOC SUCCESS\n",
        "\tINFO\tSending Assocition Acknoledged: ",
        "\tINFO\tC-ECHO Request\n",
        "\tDEBUG\tPeer requested release\n",
        "\tINFO\tDropping association (closing socket, cleaning up\n",
        "\tINFO\tSending Association Reject. Refuse reason: 4",
        "\tERROR\tDUMP CONDITION: 0000:0000 ",  // the reject's condition, dumped although good
        "\tDEBUG\tASSOC ERROR\n",
    };
    for (const char* line : lines) {
        EXPECT_TRUE(log.Contains(line)) << line;
    }
    EXPECT_TRUE(log.Contains("Their Implementation Class UID:")) << "the library's parameter dump follows the title";
}

TEST(ConnectionHandOff, SettlesWhenTheConnectionIsTakenOrGivenUp)
{
    const unsigned short port = testsupport::FreePort();
    DicomNetwork network;
    // The network listens on a free port and can also request.
    ASSERT_TRUE(network.Initialize(port, NET_ACCEPTORREQUESTOR).good());
    {
        Association<std::string> idle;
        // With no peer and a wait of 0 nothing is waiting, and no hand-off exists.
        EXPECT_FALSE(idle.IsAssociationWaiting(network, 0));
        EXPECT_EQ(idle.GetConnectionHandOff(), nullptr);
    }
    const std::string echo = std::string(ECHOSCU) + " -to 5 -aec CORVANE 127.0.0.1 " + std::to_string(port);

    testsupport::BackgroundProcess first(echo);
    auto association = std::make_unique<Association<std::string>>();
    // The background echoscu makes a connection wait. The hand-off is then pending until an
    // association listens on it.
    ASSERT_TRUE(association->IsAssociationWaiting(network, 5));
    std::shared_ptr<ConnectionHandOff> handOff = association->GetConnectionHandOff();
    ASSERT_NE(handOff, nullptr);
    EXPECT_EQ(handOff->Current(), ConnectionHandOff::kPending);
    // Listen runs on a worker thread so that this thread can block in Wait until the connection is
    // taken.
    std::thread worker([&] { EXPECT_TRUE(association->Listen("CORVANE", 5)); });
    EXPECT_EQ(handOff->Wait(5000), ConnectionHandOff::kTaken);
    worker.join();

    // An association that never listens still releases the poller.
    testsupport::BackgroundProcess second(echo);
    auto spare = std::make_unique<Association<std::string>>();
    ASSERT_TRUE(spare->IsAssociationWaiting(network, 5));
    handOff = spare->GetConnectionHandOff();
    // handOff is a shared_ptr, so it survives the association. Destroying an association that
    // never listened must leave the state kNotTaken rather than pending.
    spare.reset();
    EXPECT_EQ(handOff->Current(), ConnectionHandOff::kNotTaken);
}
