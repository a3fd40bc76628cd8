/*
 * Tests Association as the storage commitment requester against a ScriptedPeer that records each
 * request and its data set. SendStorageCommitmentResult sends N-EVENT reports built from committed
 * and failed UID pairs. RequestStorageCommitment sends an N-ACTION built from a
 * semicolon-separated UID text, and RequestStorageCommitmentForFiles builds one from a list of
 * files. ItemsOf and TransactionOf turn the recorded data sets back into comparable values. A last
 * test checks that SplitAtSemicolon keeps a separate position for each text it splits.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "scu_peers.h"
#include "support/test_support.h"
#include "toolkit/association/association.h"
#include "toolkit/requests/commitment_request.h"

using scutest::PeerRequest;
using scutest::ScriptedPeer;
using testsupport::TempDir;

namespace {

const char* const kCommitment = "1.2.840.10008.1.20.1";
const char* const kCommitmentInstance = "1.2.840.10008.1.20.1.1";
const char* const kCT = "1.2.840.10008.5.1.4.1.1.2";
const char* const kMR = "1.2.840.10008.5.1.4.1.1.4";

struct RequestorNetwork {
    // Port 0 and the requestor role: this side only opens associations.
    RequestorNetwork() { EXPECT_TRUE(network.Initialize(0, NET_REQUESTOR).good()); }
    DicomNetwork network;
};

struct Reference {
    std::string sopClassUID;
    std::string sopInstanceUID;
    int failureReason;  // -1 when absent
    bool operator==(const Reference& o) const
    {
        return sopClassUID == o.sopClassUID && sopInstanceUID == o.sopInstanceUID && failureReason == o.failureReason;
    }
};

std::ostream& operator<<(std::ostream& out, const Reference& r)
{
    return out << "(" << r.sopClassUID << ", " << r.sopInstanceUID << ", " << r.failureReason << ")";
}

// The items of a reference sequence; null when the data set has no such sequence.
std::unique_ptr<std::vector<Reference>> ItemsOf(DcmItem& dataset, const DcmTagKey& tag)
{
    DcmSequenceOfItems* sequence = nullptr;
    if (dataset.findAndGetSequence(tag, sequence).bad() || !sequence)
        return nullptr;
    std::unique_ptr<std::vector<Reference>> items(new std::vector<Reference>);
    for (unsigned long i = 0; i < sequence->card(); ++i) {
        DcmItem* item = sequence->getItem(i);
        OFString sopClass;
        OFString sopInstance;
        Uint16 reason = 0;
        item->findAndGetOFString(DCM_ReferencedSOPClassUID, sopClass);
        item->findAndGetOFString(DCM_ReferencedSOPInstanceUID, sopInstance);
        const bool hasReason = item->findAndGetUint16(DCM_FailureReason, reason).good();
        items->push_back({sopClass.c_str(), sopInstance.c_str(), hasReason ? reason : -1});
    }
    return items;
}

std::string TransactionOf(DcmItem& dataset)
{
    OFString uid;
    // An absent Transaction UID leaves the text empty.
    dataset.findAndGetOFString(DCM_TransactionUID, uid);
    return uid.c_str();
}

std::string WriteImage(const TempDir& dir, const std::string& name, const std::string& sopClass,
                       const std::string& instance)
{
    testsupport::TestImage image;
    image.sopClassUID = sopClass;
    image.sopInstanceUID = instance;
    const std::string path = dir.File(name);
    // EXPECT rather than ASSERT, because this helper returns a value.
    EXPECT_TRUE(testsupport::WriteTestImage(path, image));
    return path;
}

}  // namespace

TEST(CommitmentUser, ResultListsCommittedAndFailedInstancesItemByItem)
{
    ScriptedPeer peer("--accept 1.2.840.10008.1.20.1 --on nevent=0,0,0,0x0110");
    RequestorNetwork net;
    Association<std::string> a;
    a.AddPresentationContext(kCommitment, "1.2.840.10008.1.2");
    ASSERT_TRUE(a.request_assoc(net.network, "PEER", "OURS", "localhost", peer.Port()));

    struct Case {
        const char* name;
        SopReferenceList committed;
        SopReferenceList failed;
        int eventType;
    };
    // The expected event type is 1 when nothing failed and 2 when anything failed. A committed
    // pair given twice must appear twice.
    const Case cases[] = {
        {"nothing at all", {}, {}, 1},
        {"only failures", {}, {{kCT, "1.1"}, {kMR, "1.2"}}, 2},
        {"both, one pair twice", {{kCT, "2.1"}, {kMR, "2.2"}, {kCT, "2.1"}}, {{kCT, "2.3"}}, 2},
        {"committed only, refused by the peer", {{kCT, "3.1"}}, {}, 1},
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(cases[i].name);
        // Transaction UIDs end in .1 to .4, so each recorded request can be matched to its case.
        const std::string transaction = "2.16.999.548210.7734.1.5." + std::to_string(i + 1);
        // Only the last case is expected to return false.
        EXPECT_EQ(a.SendStorageCommitmentResult(transaction.c_str(), cases[i].committed, cases[i].failed), i < 3);
    }
    EXPECT_TRUE(a.Release());

    const std::vector<PeerRequest> requests = peer.Requests();
    // All four reports reach the peer, including the one whose call returned false.
    ASSERT_EQ(requests.size(), 4u);
    for (size_t i = 0; i < requests.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(requests[i].kind, "nevent");
        EXPECT_EQ(requests[i].sopClassUID, kCommitment);
        EXPECT_EQ(requests[i].sopInstanceUID, kCommitmentInstance);
        EXPECT_EQ(requests[i].extra, c.eventType);
        std::unique_ptr<DcmFileFormat> file = peer.Dataset(requests[i].sequence);
        ASSERT_TRUE(file);
        DcmDataset& dataset = *file->getDataset();
        EXPECT_EQ(TransactionOf(dataset), "2.16.999.548210.7734.1.5." + std::to_string(i + 1));

        std::vector<Reference> committed;
        for (const auto& pair : c.committed)
            committed.push_back({pair.first, pair.second, -1});
        std::unique_ptr<std::vector<Reference>> referenced = ItemsOf(dataset, DCM_ReferencedSOPSequence);
        ASSERT_TRUE(referenced);  // present even without items
        EXPECT_EQ(*referenced, committed);

        std::unique_ptr<std::vector<Reference>> failed = ItemsOf(dataset, DCM_FailedSOPSequence);
        if (c.failed.empty()) {
            // With no failures, the Failed SOP Sequence must be left out altogether.
            EXPECT_FALSE(failed);
        } else {
            std::vector<Reference> expected;
            for (const auto& pair : c.failed)
                expected.push_back({pair.first, pair.second, 0x0112});
            ASSERT_TRUE(failed);
            EXPECT_EQ(*failed, expected);
        }
    }
}

TEST(CommitmentUser, RequestFromUidsTakesThemInPairs)
{
    ScriptedPeer peer("--accept 1.2.840.10008.1.20.1");
    RequestorNetwork net;
    Association<std::string> a;
    a.AddPresentationContext(kCommitment);
    ASSERT_TRUE(a.request_assoc(net.network, "PEER", "OURS", "localhost", peer.Port()));
    // Three UIDs: the second pair has no instance.
    char pairs[] = "1.2.840.10008.5.1.4.1.1.2;1.2.3.1;1.2.840.10008.5.1.4.1.1.4";
    // The text is a mutable array because splitting writes terminators into it.
    EXPECT_TRUE(a.RequestStorageCommitment(pairs, "2.16.999.548210.7734.1.5.7"));
    EXPECT_TRUE(a.Release());

    const std::vector<PeerRequest> requests = peer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, "naction");
    EXPECT_EQ(requests[0].sopClassUID, kCommitment);
    EXPECT_EQ(requests[0].sopInstanceUID, kCommitmentInstance);
    EXPECT_EQ(requests[0].extra, 1);
    std::unique_ptr<DcmFileFormat> file = peer.Dataset(requests[0].sequence);
    ASSERT_TRUE(file);
    EXPECT_EQ(TransactionOf(*file->getDataset()), "2.16.999.548210.7734.1.5.7");
    std::unique_ptr<std::vector<Reference>> items = ItemsOf(*file->getDataset(), DCM_ReferencedSOPSequence);
    ASSERT_TRUE(items);
    // The third UID becomes a class with an empty instance, so an odd count still yields two
    // items.
    EXPECT_EQ(*items, (std::vector<Reference>{{kCT, "1.2.3.1", -1}, {kMR, "", -1}}));
}

TEST(CommitmentUser, RequestFromFilesSendsNothingWhenAFileCannotBeRead)
{
    ScriptedPeer peer("--accept 1.2.840.10008.1.20.1");
    TempDir dir;
    const std::string ct = WriteImage(dir, "ct.dcm", kCT, "1.2.3.11");
    // A non-ASCII file name, written through the narrow path and named later through the wide one.
    const std::string mr = WriteImage(dir, "mr-\xc3\xa9.dcm", kMR, "1.2.3.12");
    // Widens the directory path one char at a time.
    const std::wstring wideDir(dir.Path().begin(), dir.Path().end());

    RequestorNetwork net;
    Association<std::wstring> a;
    a.AddPresentationContext(kCommitment);
    ASSERT_TRUE(a.request_assoc(net.network, "PEER", "OURS", "localhost", peer.Port()));

    std::wstring good = wideDir + L"/ct.dcm;" + wideDir + L"/mr-\u00e9.dcm";
    // Both files are read for their class and instance UIDs, and one request is sent.
    EXPECT_TRUE(a.RequestStorageCommitmentForFiles(&good[0], "2.16.999.548210.7734.1.5.8"));

    std::wstring withMissing = wideDir + L"/ct.dcm;" + wideDir + L"/missing.dcm;" + wideDir + L"/mr-\u00e9.dcm";
    // A missing middle file fails the whole call. Nothing is sent for it, so the peer records a
    // single request.
    EXPECT_FALSE(a.RequestStorageCommitmentForFiles(&withMissing[0], "2.16.999.548210.7734.1.5.9"));
    EXPECT_NE(a.GetLastConditionCode(), 0u);
    EXPECT_TRUE(a.Release());

    const std::vector<PeerRequest> requests = peer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    std::unique_ptr<DcmFileFormat> file = peer.Dataset(requests[0].sequence);
    ASSERT_TRUE(file);
    EXPECT_EQ(TransactionOf(*file->getDataset()), "2.16.999.548210.7734.1.5.8");
    std::unique_ptr<std::vector<Reference>> items = ItemsOf(*file->getDataset(), DCM_ReferencedSOPSequence);
    ASSERT_TRUE(items);
    // Items follow the order of the files and hold the UIDs read from them.
    EXPECT_EQ(*items, (std::vector<Reference>{{kCT, "1.2.3.11", -1}, {kMR, "1.2.3.12", -1}}));
}

TEST(CommitmentUser, SplittingKeepsItsPlacePerText)
{
    // Empty pieces are skipped. ";a;;b;" yields "a" and "b", and then null.
    char first[] = ";a;;b;";
    wchar_t second[] = L"x;y";
    char* cursorA = first;
    wchar_t* cursorB = second;
    // Interleaved: a routine with one hidden position would mix the two texts up.
    EXPECT_STREQ(SplitAtSemicolon(cursorA), "a");
    EXPECT_STREQ(SplitAtSemicolon(cursorB), L"x");
    EXPECT_STREQ(SplitAtSemicolon(cursorA), "b");
    EXPECT_STREQ(SplitAtSemicolon(cursorB), L"y");
    EXPECT_EQ(SplitAtSemicolon(cursorA), nullptr);
    EXPECT_EQ(SplitAtSemicolon(cursorB), nullptr);
    // A call after the text is used up stays null.
    EXPECT_EQ(SplitAtSemicolon(cursorB), nullptr);
}
