/*
 * Tests the acceptor's C-MOVE provider. Move sends a study-level C-MOVE to "DEST" from a fresh
 * requester association, and the acceptor's moveMediator answers with a ListedFiles that names a
 * ScriptedPeer as destination and lists the files to send. Counters turns every response into
 * text, so one expected string covers the pending and final statuses, the counters and the failed
 * UIDs together. The destination peer's recorded contexts and the captured warning log show how
 * the sub-operations were proposed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "scu_peers.h"
#include "support/test_support.h"
#include "test_acceptor.h"
#include "toolkit/association/association.h"
#include "toolkit/providers/move_results_mediator.h"

using scutest::PeerContext;
using scutest::ScriptedPeer;
using testsupport::CapturedLog;
using testsupport::TempDir;

namespace {

const char* const kStudyRootMove = "1.2.840.10008.5.1.4.1.2.2.2";
const char* const kCT = "1.2.840.10008.5.1.4.1.1.2";
const char* const kMR = "1.2.840.10008.5.1.4.1.1.4";
const char* const kJpegLossless = "1.2.840.10008.1.2.4.70";

class ListedFiles : public MoveResultsMediator<std::string> {
public:
    ListedFiles(unsigned short port, std::list<MoveFileItem<std::string>> files) : host_("127.0.0.1"), port_(port),
        files_(std::move(files))
    {
    }
    bool IsDestinationUnknown() override { return false; }
    std::string& GetDestinationHost() override { return host_; }
    unsigned short GetDestinationPort() override { return port_; }
    std::list<MoveFileItem<std::string>>& GetFiles() override { return files_; }

private:
    std::string host_;
    unsigned short port_;
    std::list<MoveFileItem<std::string>> files_;
};

// Prints the status in hex with no leading zeros: success prints as 0 and 0xFF00 as ff00, and one
// remaining with one completed gives ff00(1,1,0,0).
std::string Counters(const T_DIMSE_C_MoveRSP& response)
{
    char text[64];
    std::snprintf(text, sizeof text, "%x(%u,%u,%u,%u)", response.DimseStatus, response.NumberOfRemainingSubOperations,
                  response.NumberOfCompletedSubOperations, response.NumberOfFailedSubOperations,
                  response.NumberOfWarningSubOperations);
    return text;
}

// DIMSE_moveUser calls this for each pending response; the first argument is the string passed as
// callback data, and each entry ends with a space.
void CollectPending(void* responses, T_DIMSE_C_MoveRQ*, int, T_DIMSE_C_MoveRSP* response)
{
    *static_cast<std::string*>(responses) += Counters(*response) + " ";
}

// Asks the acceptor for a C-MOVE to "DEST": every response as "status(remaining,completed,failed,warning)", the
// final one followed by its Failed SOP Instance UID List in brackets.
std::string Move(AcceptorServer& acceptor)
{
    DicomNetwork network;
    EXPECT_TRUE(network.Initialize(0, NET_REQUESTOR).good());
    Association<std::string> requester;
    requester.AddPresentationContext(kStudyRootMove);
    EXPECT_TRUE(requester.request_assoc(network, "CORVANE", "PEER", "127.0.0.1", acceptor.Port()));
    const T_ASC_PresentationContextID context = requester.GetPresentationContextID(kStudyRootMove);

    T_DIMSE_C_MoveRQ request{};
    request.MessageID = 1;
    std::strcpy(request.AffectedSOPClassUID, kStudyRootMove);
    std::strcpy(request.MoveDestination, "DEST");
    request.DataSetType = DIMSE_DATASET_PRESENT;
    DcmDataset keys;
    keys.putAndInsertString(DCM_QueryRetrieveLevel, "STUDY");
    std::string responses;
    T_DIMSE_C_MoveRSP response{};
    DcmDataset* statusDetail = nullptr;
    DcmDataset* identifier = nullptr;
    // No network and no sub-operation callback are given, so the requester takes no
    // sub-associations and the acceptor sends straight to the destination peer.
    const OFCondition cond =
        DIMSE_moveUser(requester.GetAssociation(), context, &request, &keys, CollectPending, &responses,
                       DIMSE_BLOCKING, 0, nullptr, nullptr, nullptr, &response, &statusDetail, &identifier);
    EXPECT_TRUE(cond.good()) << cond.text();
    OFString failed;
    // The list comes back as one string with backslashes between UIDs; it stays empty when the
    // final response carries no identifier.
    if (identifier)
        identifier->findAndGetOFStringArray(DCM_FailedSOPInstanceUIDList, failed);
    // DIMSE_moveUser allocates these for the caller, so they are deleted here.
    delete statusDetail;
    delete identifier;
    requester.Release();
    return responses + Counters(response) + "[" + failed.c_str() + "]";
}

// Returns a pointer into contexts, valid while the vector lives, or nullptr when the abstract
// syntax was never proposed.
const PeerContext* ContextFor(const std::vector<PeerContext>& contexts, const std::string& abstractSyntax)
{
    for (const PeerContext& context : contexts)
        if (context.abstractSyntax == abstractSyntax)
            return &context;
    return nullptr;
}

}  // namespace

TEST(MoveProvider, FilesAreOfferedInTheirOwnSyntaxAndContextsAreCapped)
{
    ScriptedPeer destination(std::string("--aet DEST --accept ") + kMR);
    // Every path is nonexistent, so every sub-operation fails; the listed syntaxes still decide
    // the proposal, and the two MR files share one context.
    std::list<MoveFileItem<std::string>> files = {{"/nonexistent/ct", kCT, "1.2.3.1", kJpegLossless},
                                                  {"/nonexistent/mr", kMR, "1.2.3.2", "1.2.840.10008.1.2"},
                                                  {"/nonexistent/mr2", kMR, "1.2.3.3", ""}};
    // 130 more files, each with a SOP class of its own, make 132 abstract syntaxes in all, four
    // more than the 128 contexts allowed.
    for (int i = 0; i < 130; ++i)
        files.push_back({"/nonexistent/" + std::to_string(i), "1.2.3.999." + std::to_string(i),
                         "1.2.4." + std::to_string(i), ""});
    // Its class is the one of the loop's last file, which falls past the cap, so it adds a fifth
    // file without a context instead of a context of its own.
    files.push_back({"/nonexistent/last", "1.2.3.999.129", "1.2.4.130", ""});  // follows one left without context
    AcceptorOptions options;
    options.acceptQueryRetrieve = true;
    options.moveMediator = [&](const std::string& moveDestination) {
        EXPECT_EQ(moveDestination, "DEST");
        return new ListedFiles(destination.Port(), files);
    };
    AcceptorServer acceptor(options);
    CapturedLog log(LOG_WARNING);

    const std::string responses = Move(acceptor);
    // All 134 files failed and none completed, so only the failed counter is set; the failed list
    // keeps the order in which the files were listed.
    EXPECT_NE(responses.find("a702(0,0,134,0)[1.2.3.1\\1.2.3.2\\1.2.3.3\\1.2.4.0\\"), std::string::npos)
        << responses;

    const std::vector<PeerContext> contexts = destination.Contexts();
    // The cap holds even though the peer accepts only MR.
    EXPECT_EQ(contexts.size(), 128u);
    const PeerContext* ct = ContextFor(contexts, kCT);
    ASSERT_NE(ct, nullptr);
    EXPECT_EQ(ct->transferSyntaxes, std::vector<std::string>{kJpegLossless});
    const PeerContext* mr = ContextFor(contexts, kMR);
    ASSERT_NE(mr, nullptr);
    EXPECT_EQ(mr->transferSyntaxes.size(), 3u) << "the uncompressed syntaxes";
    EXPECT_EQ(destination.AssociationValue("calling"), "CORVANE");
    // Five files: the four whose classes fall past the cap, plus the duplicate that follows them.
    EXPECT_TRUE(log.Contains("C-MOVE needs more than 128 presentation contexts: 5 file(s)")) << log.Text();
}

TEST(MoveProvider, DestinationStatusesDecideTheCounters)
{
    // answers is the peer's script of store statuses, files is how many of the two images the
    // mediator lists, and expected is the full text Move returns.
    struct Case {
        const char* answers;
        int files;
        const char* expected;
    } cases[] = {
        {"0", 2, "ff00(1,1,0,0) ff00(0,2,0,0) 0(0,2,0,0)[]"},
        {"0,a700", 2, "ff00(1,1,0,0) ff00(0,1,1,0) b000(0,1,1,0)[1.2.3.4.2]"},
        {"a700", 2, "ff00(1,0,1,0) ff00(0,0,2,0) a702(0,0,2,0)[1.2.3.4.1\\1.2.3.4.2]"},
        {"b007", 1, "ff00(0,0,0,1) b000(0,0,0,1)[]"},
    };
    TempDir dir;
    std::list<MoveFileItem<std::string>> files;
    for (int i = 1; i <= 2; ++i) {
        testsupport::TestImage image;
        image.sopInstanceUID = "1.2.3.4." + std::to_string(i);
        ASSERT_TRUE(testsupport::WriteTestImage(dir.File(image.sopInstanceUID), image));
        files.push_back({dir.File(image.sopInstanceUID), kCT, image.sopInstanceUID, image.transferSyntaxUID});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers);
        ScriptedPeer destination(std::string("--aet DEST --accept ") + kCT + " --on store=" + c.answers);
        AcceptorOptions options;
        options.acceptQueryRetrieve = true;
        options.moveMediator = [&](const std::string&) {
            // Takes the first c.files images; c is captured by reference, which holds because Move
            // runs within the same loop pass.
            std::list<MoveFileItem<std::string>> some(files.begin(), std::next(files.begin(), c.files));
            return new ListedFiles(destination.Port(), some);
        };
        AcceptorServer acceptor(options);
        EXPECT_EQ(Move(acceptor), c.expected);
    }
}
