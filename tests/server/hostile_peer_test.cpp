#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "raw_peer.h"
#include "server_run.h"

using servertest::Bytes;
using servertest::DatasetBytes;
using servertest::Eventually;
using servertest::RawPeer;
using servertest::ServerRun;

namespace fs = std::filesystem;

namespace {

using testsupport::Count;

const char* const kCT = "1.2.840.10008.5.1.4.1.1.2";
const char* const kInstance = "1.2.826.7.1.1";

size_t FilesUnder(const std::string& folder)
{
    size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            ++count;
    return count;
}

DatasetBytes Identity(const std::string& instance)
{
    DatasetBytes dataset;
    dataset.Add(0x0008, 0x0016, "UI", kCT).Add(0x0008, 0x0018, "UI", instance);
    return dataset;
}

// The whole object: identity, a name, a sequence with one item, 100,000 bytes of pixels.
DatasetBytes Whole(const std::string& instance)
{
    DatasetBytes item;
    item.Add(0x0040, 0x1001, "SH", "RP1").Add(0x0040, 0x0009, "SH", "SPS1");
    DatasetBytes dataset = Identity(instance);
    dataset.Add(0x0010, 0x0010, "PN", "Cut^Patient")
        .Add(0x0020, 0x000D, "UI", "1.2.826.7.1")
        .Add(0x0020, 0x000E, "UI", "1.2.826.7.1.2")
        .AddSequence(0x0040, 0x0275, item)
        .AddClaimed(0x7FE0, 0x0010, "OW", 100000, Bytes(100000, 0x5A));
    return dataset;
}

// The dataset in fragments the server takes, the last one flagged last.
bool SendDataset(RawPeer& peer, const Bytes& dataset)
{
    const size_t fragment = 16000;
    for (size_t at = 0; at < dataset.size() || at == 0; at += fragment) {
        const size_t end = std::min(dataset.size(), at + fragment);
        const Bytes part(dataset.begin() + at, dataset.begin() + end);
        if (!peer.Send(RawPeer::PData(1, false, end == dataset.size(), part)))
            return false;
        if (end == dataset.size())
            break;
    }
    return true;
}

std::vector<std::string> TempFilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("QWD", 0) == 0 && entry.path().extension() == ".TMP")
            names.push_back(name);
    }
    return names;
}

bool Associate(RawPeer& peer)
{
    Bytes body;
    return peer.Send(RawPeer::AssociateRequest("TESTSCP", kCT)) && peer.Receive(body) == 0x02;
}

}  // namespace

// What a peer is told "stored" is whole and is what its command says; anything else is refused and
// never reaches the configuration, and nothing of it stays in the storage folder.
TEST(HostilePeers, OnlyWholeObjectsThatAreWhatTheyClaimAreStored)
{
    const Bytes whole = Whole(kInstance).Get();
    DatasetBytes cutInHeader = Identity(kInstance);
    cutInHeader.AddClaimed(0x0010, 0x0010, "PN", 64, Bytes(10, 'A'));
    const size_t sequenceStart = whole.size() - (12 + 100000) - 44;  // 12 + 8 of headers, then the item
    struct Case {
        const char* name;
        std::string commandInstance;
        Bytes dataset;
        bool stored;
    } cases[] = {
        {"whole", kInstance, whole, true},
        {"cut in Pixel Data", kInstance, Whole(kInstance).Cut(whole.size() - 40000), false},
        {"cut in a header element", kInstance, cutInHeader.Get(), false},
        {"cut inside a sequence", kInstance, Whole(kInstance).Cut(sequenceStart + 26), false},
        {"command names another instance", "9.9.9", whole, false},
        {"blank inside", "1.2 .3", Whole("1.2 .3").Get(), false},
        {"NUL inside", std::string("1.2.3\0/x", 8), Whole(std::string("1.2.3\0/x", 8)).Get(), false},
        {"trailing blank", "1.2.3 ", Whole("1.2.3 ").Get(), false},
        {"two values", "1.2\\3", Whole("1.2\\3").Get(), false},
    };

    ServerRun server;
    ASSERT_TRUE(server.AwaitListening()) << server.Output();
    int stored = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<RawPeer> connection(new RawPeer(server.Port()));
        RawPeer& peer = *connection;
        ASSERT_TRUE(Associate(peer)) << server.Output();
        ASSERT_TRUE(peer.Send(RawPeer::PData(1, true, true, servertest::StoreCommand(kCT, c.commandInstance, 7))));
        ASSERT_TRUE(SendDataset(peer, c.dataset));
        const int status = peer.ReceiveStatus();
        if (c.stored) {
            EXPECT_EQ(status, 0);
            ++stored;
        } else {
            EXPECT_NE(status, 0) << "a refused object is never answered Success";
        }
        Bytes body;
        if (status >= 0) {
            ASSERT_TRUE(peer.Send(RawPeer::ReleaseRequest()));
            EXPECT_EQ(peer.Receive(body), 0x06);
        }
        connection.reset();
        EXPECT_TRUE(Eventually([&] { return server.CountCalls("OnAssociationEnd") == (&c - cases) + 1; }));
        EXPECT_EQ(server.CountCalls("ProcessFile"), stored);
        EXPECT_EQ(FilesUnder(server.Storage()), static_cast<size_t>(stored)) << "nothing of a refused object stays";
    }
}

// A peer that cannot be served costs nothing: a request trickled in is dropped when its time-out is
// over, whatever each read brings; a peer that sends what cannot be served is aborted at once; a
// connection that brings no request at all is closed without being taken for one.
TEST(HostilePeers, PeersThatCannotBeServedAreLetGo)
{
    ServerRun::Options options;
    options.settings = {{"association_request_timeout", "2"}};
    ServerRun server(options);
    ASSERT_TRUE(server.AwaitListening()) << server.Output();
    const Bytes getCommand = servertest::Command(0x0010, "1.2.840.10008.5.1.4.1.2.2.3", "", 3);
    struct Case {
        const char* name;
        bool associate;
        Bytes send;
        int trickleMs;      // > 0: one byte at a time
        bool expectAbort;
    } cases[] = {
        {"trickled request", false, RawPeer::AssociateRequest("TESTSCP", kCT), 100, false},
        {"malformed request", false, Bytes{0x01, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x01, 0x00, 0x00, 0x13, 0x37,
                                           0x42, 0x42}, 0, true},
        {"P-DATA on a context never accepted", true, RawPeer::PData(3, true, true, getCommand), 0, true},
        {"command that cannot be served", true, RawPeer::PData(1, true, true, getCommand), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer(server.Port());
        ASSERT_TRUE(peer.Connected());
        if (c.associate) {
            ASSERT_TRUE(Associate(peer));
        }
        if (c.trickleMs > 0) {
            // the whole request would take far longer than the time-out
            EXPECT_FALSE(peer.Trickle(c.send, c.trickleMs)) << "still taking the request";
            continue;
        }
        ASSERT_TRUE(peer.Send(c.send));
        Bytes body;
        const uint8_t answer = peer.Receive(body, 10000);
        if (c.expectAbort) {
            EXPECT_EQ(answer, 0x07) << "A-ABORT";
        }
    }
    // every worker is done before the probe
    EXPECT_TRUE(Eventually([&] { return server.CountCalls("OnAssociationEnd") == 2; }));
    EXPECT_TRUE(Eventually([&] { return Count(server.Output(), "AssocThread Ended") == 4; })) << server.Output();

    const int asked = server.CountCalls("AcceptAssociation");
    const std::string before = server.Output();
    {
        RawPeer probe(server.Port());
        ASSERT_TRUE(probe.Connected());
    }
    ASSERT_TRUE(Eventually([&] { return Count(server.Output(), "AssocThread Ended") == 5; })) << server.Output();
    EXPECT_EQ(server.Output().find("Got Association Request", before.size()), std::string::npos) << server.Output();
    EXPECT_EQ(server.Output().find("didn't go through", before.size()), std::string::npos) << "closed quietly";
    EXPECT_EQ(server.CountCalls("AcceptAssociation"), asked);
}

// A stop in the middle of transfers tells each peer with an A-ABORT and leaves nothing half received;
// it waits for the workers, which are still busy after their connections have closed.
TEST(HostilePeers, StopAbortsTransfersInFlight)
{
    ServerRun::Options options;
    options.settings["association_end_delay_ms"] = "300";
    ServerRun server(options);
    ASSERT_TRUE(server.AwaitListening()) << server.Output();
    const Bytes dataset = Whole(kInstance).Get();
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < 3; ++i) {
        peers.emplace_back(new RawPeer(server.Port()));
        ASSERT_TRUE(Associate(*peers.back()));
        ASSERT_TRUE(peers.back()->Send(RawPeer::PData(1, true, true, servertest::StoreCommand(kCT, kInstance, 1))));
        const Bytes part(dataset.begin(), dataset.begin() + 16000);
        ASSERT_TRUE(peers.back()->Send(RawPeer::PData(1, false, false, part)));
    }
    ASSERT_TRUE(Eventually([&] { return TempFilesIn(server.Storage()).size() == 3; })) << server.Output();

    server.Process().Signal(SIGTERM);
    for (auto& peer : peers) {
        Bytes body;
        EXPECT_EQ(peer->Receive(body), 0x07) << "A-ABORT\n" << server.Output();
    }
    ASSERT_TRUE(server.Process().WaitExit(15000).has_value()) << server.Output();
    EXPECT_TRUE(TempFilesIn(server.Storage()).empty()) << server.Output();
    EXPECT_EQ(server.CountCalls("ProcessFile"), 0);
    EXPECT_EQ(server.CountCalls("OnAssociationEnd"), 3);
}

// What a killed server left behind is removed at the next start, once nobody can still be writing it.
TEST(HostilePeers, LeftoverTemporaryFilesAreRemovedAtStart)
{
    testsupport::TempDir storage;
    for (const char* name : {"QWD1A.TMP", "QWD2B.TMP", "other.TMP", "QWD3C.dcm"})
        std::ofstream(storage.File(name)) << "left";
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const char* name : {"QWD1A.TMP", "other.TMP", "QWD3C.dcm"})
        fs::last_write_time(storage.File(name), old);

    ServerRun::Options options;
    options.settings = {{"storage_path", storage.Path()}};
    ServerRun server(options);
    ASSERT_TRUE(server.AwaitListening()) << server.Output();
    ASSERT_TRUE(Eventually([&] { return !fs::exists(storage.File("QWD1A.TMP")); })) << server.Output();
    EXPECT_NE(server.Output().find("Removed leftover temporary file " + storage.File("QWD1A.TMP")), std::string::npos)
        << server.Output();
    // a file still being written by another server, and files not of our naming, stay
    EXPECT_TRUE(fs::exists(storage.File("QWD2B.TMP")));
    EXPECT_TRUE(fs::exists(storage.File("other.TMP")));
    EXPECT_TRUE(fs::exists(storage.File("QWD3C.dcm")));
}
