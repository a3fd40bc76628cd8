/*
 * Exercises the sending side of Association. StoreFile and Store pick a presentation context, send
 * a C-STORE and return the peer's status, or -1 when nothing is sent; GetLastConditionCode and
 * GetLastErrorText then describe the last failure. The peer is either a StoreScp tool run with
 * chosen options, which keeps the received files, or a ScriptedPeer that answers stores from a
 * scripted status list and records each request. Each test requests the association first, then
 * stores, then ends with Release.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcxfer.h"
#include "scu_peers.h"
#include "support/test_support.h"
#include "toolkit/association/association.h"

using scutest::PeerRequest;
using scutest::ScriptedPeer;
using scutest::StoreScp;
using testsupport::CapturedLog;
using testsupport::TempDir;
using testsupport::TestImage;

namespace {

const char* const kExplicitLE = "1.2.840.10008.1.2.1";
const char* const kImplicitLE = "1.2.840.10008.1.2";
const char* const kJpegLossless = "1.2.840.10008.1.2.4.70";
const char* const kCT = "1.2.840.10008.5.1.4.1.1.2";
const char* const kMR = "1.2.840.10008.5.1.4.1.1.4";
// Condition code expected after a failed C-STORE response: 1024 shifted into the high 16 bits,
// which is 0x04000000.
const unsigned long kDimseCommandFailed = 1024ul << 16;

struct RequestorNetwork {
    RequestorNetwork() { EXPECT_TRUE(network.Initialize(0, NET_REQUESTOR).good()); }
    DicomNetwork network;
};

// Writes a test image and returns its path; the defaults are CT in implicit LE.
std::string WriteImage(const TempDir& dir, const std::string& name, const std::string& instance,
                       const std::string& sopClass = kCT, const std::string& transferSyntax = kImplicitLE)
{
    TestImage image;
    image.sopInstanceUID = instance;
    image.sopClassUID = sopClass;
    image.transferSyntaxUID = transferSyntax;
    const std::string path = dir.File(name);
    EXPECT_TRUE(testsupport::WriteTestImage(path, image));
    return path;
}

std::string TransferSyntaxOf(const std::string& path)
{
    DcmFileFormat file;
    if (file.loadFile(path.c_str()).bad())
        return "unreadable";
    // Gives the syntax the dataset was read in, which for a received file is the one it arrived
    // in.
    return DcmXfer(file.getDataset()->getOriginalXfer()).getXferID();
}

}  // namespace

TEST(StoreUser, FileGoesOnTheContextThatSuitsItsTransferSyntax)
{
    TempDir dir;
    const std::string plain = WriteImage(dir, "plain.dcm", "1.2.3.4.5.6.7.1");
    const std::string jpeg = dir.File("jpeg.dcm");
    // The assert checks that dcmcjpeg's default output is JPEG lossless, so it matches the first
    // context.
    ASSERT_EQ(testsupport::Run(std::string(DCMCJPEG) + " " + plain + " " + jpeg).exitCode, 0);
    ASSERT_EQ(TransferSyntaxOf(jpeg), kJpegLossless);

    struct Case {
        const char* name;
        const char* storescpOptions;
        std::string file;
        int result;
        const char* received;  // transfer syntax on the wire, null when nothing arrives
    };
    // There are two CT contexts: JPEG lossless alone and the default uncompressed set. Plain files
    // go uncompressed, in whichever syntax the peer accepted. The JPEG file needs the JPEG context
    // and fails with -1 when only implicit LE was accepted.
    const Case cases[] = {
        {"uncompressed, explicit preferred", "", plain, 0, kExplicitLE},
        {"uncompressed, implicit only", "+xi", plain, 0, kImplicitLE},
        {"uncompressed, JPEG context accepted too", "+xs", plain, 0, kExplicitLE},
        {"JPEG on its own context", "+xs", jpeg, 0, kJpegLossless},
        {"JPEG without a context of its own", "+xi", jpeg, -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreScp scp("STORESCP", c.storescpOptions);
        RequestorNetwork net;
        Association<std::string> a;
        a.AddPresentationContext(kCT, kJpegLossless);
        a.AddPresentationContext(kCT);
        ASSERT_TRUE(a.request_assoc(net.network, "STORESCP", "OURS", "localhost", scp.Port()));
        EXPECT_EQ(a.StoreFile(c.file.c_str()), c.result) << a.GetLastErrorText();
        EXPECT_TRUE(a.Release());
        const std::vector<std::string> received = scp.ReceivedFiles();
        if (c.received) {
            ASSERT_EQ(received.size(), 1u);
            EXPECT_EQ(TransferSyntaxOf(received[0]), c.received);
        } else {
            EXPECT_TRUE(received.empty());
            // A refusal without sending still leaves a non-zero condition code.
            EXPECT_NE(a.GetLastConditionCode(), 0u);
        }
    }
}

TEST(StoreUser, ResultsAndConditionsFollowThePeersStatus)
{
    // The peer accepts only CT and answers its stores with 0xB007, then 0xA700, then 0, in that
    // order.
    ScriptedPeer peer("--accept 1.2.840.10008.5.1.4.1.1.2 --on store=0xB007,0xA700,0");
    TempDir dir;
    const std::string first = WriteImage(dir, "first.dcm", "1.2.3.1");
    const std::string mr = WriteImage(dir, "mr.dcm", "1.2.3.2", kMR);
    const std::string second = WriteImage(dir, "second.dcm", "1.2.3.3");
    const std::string anonymous = dir.File("anonymous.dcm");
    {
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(first.c_str()).good());
        file.getDataset()->findAndDeleteElement(DCM_SOPInstanceUID);
        ASSERT_TRUE(file.saveFile(anonymous.c_str()).good());
    }

    RequestorNetwork net;
    Association<std::string> a;
    a.AddPresentationContext(kCT);
    ASSERT_TRUE(a.request_assoc(net.network, "PEER", "OURS", "localhost", peer.Port()));
    CapturedLog log(LOG_ERROR);

    // A non-zero status is returned as is, yet this one leaves the condition code at 0.
    EXPECT_EQ(a.StoreFile(first.c_str()), 0xB007);  // message ID 1
    EXPECT_EQ(a.GetLastConditionCode(), 0u);

    // Refused before sending, but the message ID is still used up, as the IDs checked below show.
    EXPECT_EQ(a.StoreFile(anonymous.c_str()), -1);  // 2, not sent
    EXPECT_TRUE(log.Contains("\tERROR\tNo SOP Class UID and SOP Instance UID in file. Filename: " + anonymous));
    EXPECT_EQ(a.GetLastConditionCode(), 0u);

    // MR was never proposed, so no context is found for it.
    EXPECT_EQ(a.StoreFile(mr.c_str()), -1);  // 3, not sent
    EXPECT_EQ(a.GetLastErrorText(), "DIMSE No valid Presentation Context ID");

    EXPECT_EQ(a.StoreFile(second.c_str()), 0xA700);  // 4
    // 0xA700 sets the DIMSE failure condition, and the error text holds the response dump with the
    // status in lowercase hex.
    EXPECT_EQ(a.GetLastConditionCode(), kDimseCommandFailed);
    const std::string text = a.GetLastErrorText();
    EXPECT_EQ(text.rfind("DIMSE Command Failed\n", 0), 0u) << text;
    EXPECT_NE(text.find("C-STORE RSP"), std::string::npos) << text;
    EXPECT_NE(text.find("0xa700"), std::string::npos) << text;

    DcmFileFormat inMemory;
    ASSERT_TRUE(inMemory.loadFile(first.c_str()).good());
    inMemory.getDataset()->putAndInsertString(DCM_SOPInstanceUID, "1.2.3.5");
    // An in-memory dataset is sent the same way and gets the third scripted status, 0.
    EXPECT_EQ(a.Store(inMemory.getDataset(), nullptr), 0);  // 5
    EXPECT_EQ(a.GetLastConditionCode(), 0u);
    EXPECT_TRUE(a.Release());

    const std::vector<PeerRequest> requests = peer.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // Only three requests reached the peer, carrying IDs 1, 4 and 5, because IDs 2 and 3 went to
    // files that were never sent.
    const int ids[] = {1, 4, 5};
    const char* instances[] = {"1.2.3.1", "1.2.3.3", "1.2.3.5"};
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].kind, "store");
        EXPECT_EQ(requests[i].messageID, ids[i]);
        EXPECT_EQ(requests[i].sopClassUID, kCT);
        EXPECT_EQ(requests[i].sopInstanceUID, instances[i]);
        EXPECT_TRUE(requests[i].data);
    }
}

TEST(StoreUser, UnreadableFileLogsTheDeliverablesLine)
{
    TempDir dir;
    Association<std::string> a;
    CapturedLog log(LOG_ERROR);
    // Fails without any association because the file cannot be opened.
    EXPECT_EQ(a.StoreFile(dir.File("missing.dcm").c_str()), -1);
    EXPECT_NE(a.GetLastConditionCode(), 0u);
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    // Exactly one ERROR line is logged, and it ends right after the colon with no file name.
    EXPECT_EQ(lines[0].substr(lines[0].find("\tERROR\t")), "\tERROR\tFailed to open file: ");
}

TEST(StoreUser, WideFileNamesReachTheFileSystemAsUtf8)
{
    ScriptedPeer peer("--accept 1.2.840.10008.5.1.4.1.1.2");
    TempDir dir;
    // Stored under the UTF-8 form of the wide name built below, which must reach this same file.
    WriteImage(dir, "bild-\xc3\xa9.dcm", "1.2.3.9");
    RequestorNetwork net;
    Association<std::wstring> a;
    a.AddPresentationContext(kCT);
    ASSERT_TRUE(a.request_assoc(net.network, "PEER", "OURS", "localhost", peer.Port()));
    const std::wstring name = std::wstring(dir.Path().begin(), dir.Path().end()) + L"/bild-\u00e9.dcm";
    // StoreFile takes the wide name and opens the file under its UTF-8 spelling; status 0 means
    // the peer received it.
    EXPECT_EQ(a.StoreFile(name.c_str()), 0) << a.GetLastErrorText();
    EXPECT_TRUE(a.Release());
    ASSERT_EQ(peer.Requests().size(), 1u);
    EXPECT_EQ(peer.Requests()[0].sopInstanceUID, "1.2.3.9");
}
