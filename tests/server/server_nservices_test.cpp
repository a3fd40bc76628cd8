/*
 * Tests the server's N-services: MPPS N-CREATE and N-SET, storage commitment N-ACTION and
 * N-EVENT-REPORT. Each test starts a ServerRun, optionally with settings built by WithSettings. It
 * then drives a scripted DIMSE peer through RunDimsePeer with a JSON list of requests. Results are
 * checked in the peer's printed lines ("response", "named", "comment", "event-report"), the call
 * lines the server recorded, its logged events and the files left in its storage folder. Tests
 * that read the call list first wait for OnAssociationEnd, so every call of the association is in
 * it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "dimse_peer.h"
#include "server_run.h"

using servertest::Eventually;
using servertest::LoggedEvent;
using servertest::RunDimsePeer;
using servertest::ServerRun;

namespace fs = std::filesystem;

namespace {

using testsupport::Has;

// Builds Options holding only the given settings, for servers that must read them from the start.
ServerRun::Options WithSettings(std::map<std::string, std::string> settings)
{
    ServerRun::Options options;
    options.settings = std::move(settings);
    return options;
}

// The files the server left directly in the storage folder.
std::vector<std::string> StorageFiles(const ServerRun& server)
{
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(server.Storage()))
        if (entry.is_regular_file())
            files.push_back(entry.path().string());
    return files;
}

// The file named in a call line "<operation> <uid> <file>".
std::string FileOfCall(const ServerRun& server, const std::string& prefix)
{
    for (const std::string& call : server.Calls())
        if (call.compare(0, prefix.size(), prefix) == 0)
            return call.substr(call.rfind(' ') + 1);
    return std::string();
}

// Skips events with other ids. An event with id 0 also ends the search and is returned, so the
// caller's comparison then fails.
unsigned NextEventOf(ServerRun& server, unsigned id)
{
    LoggedEvent event = server.NextEvent();
    while (event.id != 0 && event.id != id)
        event = server.NextEvent();
    return event.id;
}

const char* const kCommitmentRequest =
    R"({"type": "naction", "dataset": {"TransactionUID": "1.2.3.777", "ReferencedSOPSequence": [
         {"ReferencedSOPClassUID": "1.2.840.10008.5.1.4.1.1.2", "ReferencedSOPInstanceUID": "1.2.3.1"},
         {"ReferencedSOPClassUID": "1.2.840.10008.5.1.4.1.1.4", "ReferencedSOPInstanceUID": "1.2.3.2"}]}})";

}  // namespace

// The first N-CREATE names its instance. The second sends an empty one, so the server must
// generate a UID, which the regex captures for the later lookups.
TEST(ServerNServices, MppsMessagesAreWrittenWithTheSystemsMetaHeader)
{
    ServerRun server;
    ASSERT_TRUE(server.AwaitListening()) << server.Output();
    const auto peer = RunDimsePeer(server.Port(), R"({"requests": [
        {"type": "ncreate", "instance": "1.2.3.99",
         "dataset": {"PatientName": "Doe^John", "PerformedProcedureStepStatus": "IN PROGRESS",
                     "ScheduledStepAttributesSequence": [{"AccessionNumber": "A1"}]}},
        {"type": "ncreate", "instance": "", "dataset": {"PatientName": "Doe^Jane"}},
        {"type": "nset", "instance": "1.2.3.99", "dataset": {"PerformedProcedureStepStatus": "COMPLETED"}}]})");
    EXPECT_TRUE(Has(peer.output, "response ncreate status=0000 instance=1.2.3.99\n")) << peer.output;
    std::smatch generated;
    ASSERT_TRUE(std::regex_search(peer.output, generated,
                                  std::regex("response ncreate status=0000 instance=(2\\.16\\.999\\.548210\\.7734\\.1"
                                             "\\.5\\.[0-9.]+)\n")))
        << peer.output;
    EXPECT_TRUE(Has(peer.output, "response nset status=0000 instance=1.2.3.99\n")) << peer.output;
    EXPECT_TRUE(Has(peer.output, "named nset class=1.2.840.10008.3.1.2.3.3 instance=1.2.3.99\n")) << peer.output;
    EXPECT_TRUE(Has(peer.output, "named ncreate class=1.2.840.10008.3.1.2.3.3 instance=1.2.3.99\n")) << peer.output;

    struct Expected {
        std::string call;
        std::string instance;
        std::string attribute;
    } expected[] = {
        {"OnMppsCreate 1.2.3.99 ", "1.2.3.99", "(0040,0252) CS [IN PROGRESS]"},
        {"OnMppsCreate " + generated.str(1) + " ", generated.str(1), "(0010,0010) PN [Doe^Jane]"},
        {"OnMppsSet 1.2.3.99 ", "1.2.3.99", "(0040,0252) CS [COMPLETED]"},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.call);
        const std::string file = FileOfCall(server, e.call);
        // rfind with position 0 only matches at the start, so the file must begin with the storage
        // path plus "/QWD".
        ASSERT_EQ(file.rfind(server.Storage() + "/QWD", 0), 0u) << file;
        const auto dump = testsupport::Run("dcmdump -M " + file);
        EXPECT_EQ(dump.exitCode, 0) << dump.output;
        // dcmdump must report neither warnings nor errors for the written file.
        EXPECT_FALSE(Has(dump.output, "W:") || Has(dump.output, "E:")) << dump.output;
        EXPECT_TRUE(Has(dump.output, "(0002,0001) OB 00\\01")) << dump.output;
        EXPECT_TRUE(Has(dump.output, "(0002,0002) UI =ModalityPerformedProcedureStepSOPClass")) << dump.output;
        EXPECT_TRUE(Has(dump.output, "(0002,0003) UI [" + e.instance + "]")) << dump.output;
        EXPECT_TRUE(Has(dump.output, "(0002,0010) UI =LittleEndianExplicit")) << dump.output;
        EXPECT_TRUE(Has(dump.output, "(0002,0012) UI [2.16.999.548210.7734.1]")) << dump.output;
        EXPECT_TRUE(Has(dump.output, "(0002,0013) SH [TOVMA_2_2_2_2]")) << dump.output;
        EXPECT_TRUE(Has(dump.output, e.attribute)) << dump.output;
    }
    // The accession number nested in the scheduled step sequence must reach the stored dataset.
    EXPECT_TRUE(Has(testsupport::Run("dcmdump " + FileOfCall(server, "OnMppsCreate 1.2.3.99 ")).output,
                    "(0008,0050) SH [A1]"));
    // The server's own output must not contain a dump of a meta header.
    EXPECT_FALSE(Has(server.Output(), "Meta Information Header")) << server.Output();
}

// UIDs with path separators, ".." or an empty component are all answered 0110. The checks show
// that no MPPS callback ran, the storage folder stayed empty, and nothing was created at
// Folder()/x.
TEST(ServerNServices, InvalidMppsInstanceUidsAreRefusedBeforeAnyFile)
{
    ServerRun server;
    ASSERT_TRUE(server.AwaitListening()) << server.Output();
    const auto peer = RunDimsePeer(server.Port(), R"({"requests": [
        {"type": "ncreate", "instance": "../../x", "dataset": {"PatientName": "A"}},
        {"type": "nset", "instance": "../../x", "dataset": {"PatientName": "A"}},
        {"type": "ncreate", "instance": "1.2.3/4", "dataset": {"PatientName": "A"}},
        {"type": "nset", "instance": "1.2..3", "dataset": {"PatientName": "A"}}]})");
    const std::regex refused("response (ncreate|nset) status=0110");
    EXPECT_EQ(std::distance(std::sregex_iterator(peer.output.begin(), peer.output.end(), refused),
                            std::sregex_iterator()),
              4)
        << peer.output;
    // Waiting for the association's end ensures no callback can still arrive after the check.
    ASSERT_TRUE(Eventually([&] { return server.CountCalls("OnAssociationEnd") == 1; })) << server.Output();
    EXPECT_EQ(server.CountCalls("OnMpps"), 0);
    EXPECT_TRUE(StorageFiles(server).empty());
    EXPECT_FALSE(fs::exists(server.Folder() + "/x"));
}

TEST(ServerNServices, MppsAnswersFollowTheConfiguration)
{
    struct Case {
        std::map<std::string, std::string> settings;
        const char* answer;     // "<type> status=XXXX" of the peer's line
        unsigned event;         // reported, or 0
        const char* comment;    // the response's error comment, or null for none
        bool dropsMessage;      // the temporary file is removed: refused by rule, not by a failure
    } cases[] = {
        {{{"mpps_create_answer", "0"}}, "ncreate status=0110", 0, nullptr, false},
        {{{"mpps_create_answer", "273"}}, "ncreate status=0111", 0, nullptr, true},
        {{{"mpps_set_answer", "-1"}}, "nset status=0000", 0, nullptr, false},
        {{{"mpps_set_answer", "0"}}, "nset status=0110", 0, nullptr, false},
        {{{"throw_in", "OnMppsCreate"}}, "ncreate status=0110", 130, nullptr, false},
        {{{"throw_in", "OnMppsSet"}}, "nset status=0110", 131, nullptr, false},
        {{{"mpps_set_answer", "274"}}, "nset status=0112", 0, nullptr, true},
        {{{"mpps_set_answer", "272"}}, "nset status=0110", 0,
         "Performed Procedure Step Object may no longer be updated", true},
    };
    // Each case sends one request whose type is the text of answer before the first space. For
    // example, "nset status=0110" sends an N-SET.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        ServerRun server(WithSettings(c.settings));
        ASSERT_TRUE(server.AwaitListening()) << server.Output();
        const std::string type = std::string(c.answer).substr(0, std::string(c.answer).find(' '));
        const auto peer = RunDimsePeer(server.Port(), R"({"requests": [{"type": ")" + type +
                                                          R"(", "instance": "1.2.3.4", "dataset": {"PatientName": "A"}}]})");
        EXPECT_TRUE(Has(peer.output, "response " + std::string(c.answer) + " instance=1.2.3.4\n")) << peer.output;
        EXPECT_TRUE(Has(peer.output, "released")) << "the association goes on";
        // A "comment " line must appear only when the case expects one.
        EXPECT_EQ(c.comment != nullptr, Has(peer.output, "comment ")) << peer.output;
        if (c.comment) {
            EXPECT_TRUE(Has(peer.output, "comment " + type + " " + c.comment + "\n")) << peer.output;
        }
        // dropsMessage is true exactly when no file is left in the storage folder after the
        // answer.
        EXPECT_EQ(c.dropsMessage, StorageFiles(server).empty());
        if (c.event) {
            EXPECT_EQ(NextEventOf(server, c.event), c.event);
        }
    }
}

// The peer gets awaitReports 1 with the request, and the event report must come on the same
// association. Committed and failed items come from the settings, and the failed item carries
// reason 274.
TEST(ServerNServices, CommitmentResultGoesBackOnTheSameAssociation)
{
    ServerRun server(WithSettings({{"commit_on_same_association", "1"},
                                   {"commit_committed", "1.2.840.10008.5.1.4.1.1.2|1.2.3.1"},
                                   {"commit_failed", "1.2.840.10008.5.1.4.1.1.4|1.2.3.2"}}));
    ASSERT_TRUE(server.AwaitListening()) << server.Output();
    const auto peer =
        RunDimsePeer(server.Port(), std::string(R"({"awaitReports": 1, "requests": [)") + kCommitmentRequest + "]}");
    EXPECT_TRUE(Has(peer.output, "response naction status=0000 action=1\n")) << peer.output;
    // requesters that check what a response answers refuse one without both
    EXPECT_TRUE(Has(peer.output, "named naction class=1.2.840.10008.1.20.1 instance=1.2.840.10008.1.20.1.1\n"))
        << peer.output;
    EXPECT_TRUE(Has(peer.output, "event-report type=2 transaction=1.2.3.777 committed=1.2.840.10008.5.1.4.1.1.2|1.2.3.1"
                                 " failed=1.2.840.10008.5.1.4.1.1.4|1.2.3.2|274\n"))
        << peer.output;
    ASSERT_TRUE(Eventually([&] { return server.CountCalls("OnAssociationEnd") == 1; })) << server.Output();
    const std::vector<std::string> calls = server.Calls();
    const std::vector<std::string> expected = {
        "OnStorageCommitRequest PEER 1.2.3.777 1.2.840.10008.5.1.4.1.1.2|1.2.3.1,1.2.840.10008.5.1.4.1.1.4|1.2.3.2,",
        "SendCommitResultOnSameAssociation", "GetStorageCommitResult 1.2.3.777",
        "OnStorageCommitResultSent 1.2.3.777 1", "OnAssociationEnd"};
    // The guard keeps calls.end() - expected.size() inside the vector. The five expected lines
    // must be the last calls, in this order.
    ASSERT_GE(calls.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(calls.end() - expected.size(), calls.end()), expected);
}

// A worker ended by an error (event 117) still tells the configuration that its association is over,
// once: what the association owed is given up at once, not when a claim lapses.
TEST(ServerNServices, AWorkerEndedByAnErrorStillEndsItsAssociation)
{
    // Throwing in GetStorageCommitResult ends the worker after the N-ACTION was already answered
    // with 0000.
    ServerRun server(WithSettings({{"commit_on_same_association", "1"}, {"throw_in", "GetStorageCommitResult"}}));
    ASSERT_TRUE(server.AwaitListening()) << server.Output();
    const auto peer = RunDimsePeer(server.Port(), std::string(R"({"requests": [)") + kCommitmentRequest + "]}");
    EXPECT_TRUE(Has(peer.output, "response naction status=0000 action=1\n")) << peer.output;
    EXPECT_EQ(NextEventOf(server, 117), 117u) << server.Output();
    ASSERT_TRUE(Eventually([&] { return server.CountCalls("OnAssociationEnd") == 1; })) << server.Output();
    const std::vector<std::string> calls = server.Calls();
    // OnAssociationEnd must come right after the failed call, once, as the comment above the test
    // requires.
    const std::vector<std::string> expected = {"GetStorageCommitResult 1.2.3.777", "OnAssociationEnd"};
    ASSERT_GE(calls.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(calls.end() - expected.size(), calls.end()), expected);
}

// Results the configuration sends elsewhere are not kept on the association: asked once per request,
// never after a later command.
TEST(ServerNServices, ResultsSentElsewhereAreNotKeptOnTheAssociation)
{
    // Two commitment requests and a later N-EVENT-REPORT go on one association with results not
    // sent on it. The configuration is asked once per request, and the result is never fetched,
    // even after the later command.
    ServerRun server(WithSettings({{"commit_on_same_association", "0"}}));
    ASSERT_TRUE(server.AwaitListening()) << server.Output();
    const auto peer = RunDimsePeer(server.Port(), std::string(R"({"requests": [)") + kCommitmentRequest + "," +
                                                      kCommitmentRequest + R"(,
        {"type": "nevent", "eventType": 1, "dataset": {"TransactionUID": "1.2.3.5"}}]})");
    EXPECT_TRUE(Has(peer.output, "response naction status=0000")) << peer.output;
    EXPECT_TRUE(Has(peer.output, "response nevent")) << peer.output;
    ASSERT_TRUE(Eventually([&] { return server.CountCalls("OnAssociationEnd") == 1; })) << server.Output();
    EXPECT_EQ(server.CountCalls("OnStorageCommitRequest"), 2);
    EXPECT_EQ(server.CountCalls("SendCommitResultOnSameAssociation"), 2);
    EXPECT_EQ(server.CountCalls("GetStorageCommitResult"), 0);
}

TEST(ServerNServices, RefusedCommitmentIsAnsweredAndStillPending)
{
    // The request is refused with 0110, yet an event report of type 1 with empty lists still
    // follows. OnStorageCommitResultSent is then recorded once.
    ServerRun server(WithSettings({{"commit_request_answer", "0"}, {"commit_on_same_association", "1"}}));
    ASSERT_TRUE(server.AwaitListening()) << server.Output();
    const auto peer =
        RunDimsePeer(server.Port(), std::string(R"({"awaitReports": 1, "requests": [)") + kCommitmentRequest + "]}");
    EXPECT_TRUE(Has(peer.output, "response naction status=0110 action=1\n")) << peer.output;
    EXPECT_TRUE(Has(peer.output, "event-report type=1 transaction=1.2.3.777 committed= failed=\n")) << peer.output;
    ASSERT_TRUE(Eventually([&] { return server.CountCalls("OnAssociationEnd") == 1; })) << server.Output();
    EXPECT_EQ(server.CountCalls("OnStorageCommitResultSent 1.2.3.777 1"), 1);
}

// An N-ACTION sent on the MPPS class context gets no response at all. The association ends without
// any commitment callback.
TEST(ServerNServices, NActionOnTheWrongContextEndsTheAssociationUnanswered)
{
    ServerRun server;
    ASSERT_TRUE(server.AwaitListening()) << server.Output();
    const auto peer = RunDimsePeer(server.Port(), R"({"requests": [
        {"type": "naction", "sopClass": "1.2.840.10008.3.1.2.3.3",
         "dataset": {"TransactionUID": "1.2.3.777", "ReferencedSOPSequence": []}}]})");
    EXPECT_TRUE(Has(peer.output, "unanswered naction")) << peer.output;
    EXPECT_FALSE(Has(peer.output, "response naction")) << peer.output;
    ASSERT_TRUE(Eventually([&] { return server.CountCalls("OnAssociationEnd") == 1; })) << server.Output();
    EXPECT_EQ(server.CountCalls("OnStorageCommitRequest"), 0);
    EXPECT_EQ(server.CountCalls("SendCommitResultOnSameAssociation"), 0);
}

// Five reports: the first two are type 2 and answered 0000. The rest are answered FE00 with event
// 1: one without TransactionUID, one without a dataset and one on the MPPS class. Only the first
// two reach the configuration. Each call reads "[class;instance;...] [class;instance;reason;...]
// type".
TEST(ServerNServices, EventReportsReachTheConfigurationAsTexts)
{
    ServerRun server;
    ASSERT_TRUE(server.AwaitListening()) << server.Output();
    const auto peer = RunDimsePeer(server.Port(), R"({"requests": [
        {"type": "nevent", "eventType": 2, "dataset": {"TransactionUID": "1.2.3.5",
          "ReferencedSOPSequence": [{"ReferencedSOPClassUID": "c1", "ReferencedSOPInstanceUID": "i1"},
                                    {"ReferencedSOPClassUID": "c2", "ReferencedSOPInstanceUID": "i2"}],
          "FailedSOPSequence": [{"ReferencedSOPClassUID": "c3", "ReferencedSOPInstanceUID": "i3",
                                 "FailureReason": 274}]}},
        {"type": "nevent", "eventType": 2, "dataset": {"TransactionUID": "1.2.3.6",
          "ReferencedSOPSequence": [{"ReferencedSOPInstanceUID": "i0"},
                                    {"ReferencedSOPClassUID": "c1", "ReferencedSOPInstanceUID": "i1"},
                                    {"ReferencedSOPClassUID": "c;2", "ReferencedSOPInstanceUID": "i2"}],
          "FailedSOPSequence": [{"ReferencedSOPClassUID": "c3"},
                                {"ReferencedSOPClassUID": "c4", "ReferencedSOPInstanceUID": "i4"}]}},
        {"type": "nevent", "eventType": 1, "dataset": {"ReferencedSOPSequence": []}},
        {"type": "nevent", "eventType": 1},
        {"type": "nevent", "eventType": 1, "sopClass": "1.2.840.10008.3.1.2.3.3",
         "dataset": {"PatientName": "A"}}]})");
    const std::regex answer("response nevent status=([0-9A-F]{4}) event=([0-9]+)\n");
    std::vector<std::string> statuses;
    for (auto it = std::sregex_iterator(peer.output.begin(), peer.output.end(), answer); it != std::sregex_iterator();
         ++it)
        statuses.push_back((*it)[1].str() + "/" + (*it)[2].str());
    EXPECT_EQ(statuses, (std::vector<std::string>{"0000/2", "0000/2", "FE00/1", "FE00/1", "FE00/1"})) << peer.output;

    ASSERT_TRUE(Eventually([&] { return server.CountCalls("OnAssociationEnd") == 1; })) << server.Output();
    // All four UIDs and the failure with reason 274 pass through unchanged.
    EXPECT_EQ(server.CountCalls("OnStorageCommitResult 1.2.3.5 [c1;i1;c2;i2;] [c3;i3;274;] 2"), 1);
    // Items without a UID or with ";" in one are left out; a failure without reason reads 0.
    EXPECT_EQ(server.CountCalls("OnStorageCommitResult 1.2.3.6 [c1;i1;] [c4;i4;0;] 2"), 1);
    EXPECT_EQ(server.CountCalls("OnStorageCommitResult"), 2);
    // Dropped items are logged as warnings.
    EXPECT_TRUE(Has(server.Output(), "WARNING\tStorage commitment result item skipped")) << server.Output();
}

TEST(ServerNServices, RefusedEventReportIsAnswered)
{
    // With the result answer set to 0 the peer gets FE00 for event 1. The call is still recorded
    // once, with empty lists for the empty sequence and the missing failed sequence.
    ServerRun server(WithSettings({{"commit_result_answer", "0"}}));
    ASSERT_TRUE(server.AwaitListening()) << server.Output();
    const auto peer = RunDimsePeer(server.Port(), R"({"requests": [
        {"type": "nevent", "eventType": 1, "dataset": {"TransactionUID": "1.2.3.5", "ReferencedSOPSequence": []}}]})");
    EXPECT_TRUE(Has(peer.output, "response nevent status=FE00 event=1\n")) << peer.output;
    ASSERT_TRUE(Eventually([&] { return server.CountCalls("OnAssociationEnd") == 1; })) << server.Output();
    EXPECT_EQ(server.CountCalls("OnStorageCommitResult 1.2.3.5 [] [] 1"), 1);
}
