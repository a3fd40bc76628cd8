#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <vector>

#include "mariadb_query_database.h"
#include "query_server.h"
#include "raw_peer.h"

using servertest::Bytes;
using servertest::RawPeer;

namespace {

const char kStudyRootFind[] = "1.2.840.10008.5.1.4.1.2.2.1";
const int kInstances = 1000;

// A C-FIND-RQ command set with its group length (implicit VR little endian).
Bytes FindCommand(uint16_t messageID)
{
    servertest::DatasetBytes body(false);
    body.Add(0x0000, 0x0002, "UI", kStudyRootFind)
        .AddUS(0x0000, 0x0100, 0x0020)
        .AddUS(0x0000, 0x0110, messageID)
        .AddUS(0x0000, 0x0700, 0)
        .AddUS(0x0000, 0x0800, 0x0000);
    const uint32_t length = static_cast<uint32_t>(body.Get().size());
    Bytes command = {0, 0, 0, 0, 4, 0, 0, 0, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                     static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
    command.insert(command.end(), body.Get().begin(), body.Get().end());
    return command;
}

// A peer that asks for every instance of the slow study and then reads nothing more.
std::unique_ptr<RawPeer> SlowReader(unsigned short port)
{
    std::unique_ptr<RawPeer> peer(new RawPeer(port, 4096));
    Bytes body;
    if (!peer->Send(RawPeer::AssociateRequest("CORVANE", kStudyRootFind)) || peer->Receive(body) != 0x02)
        return nullptr;
    servertest::DatasetBytes identifier;
    identifier.Add(0x0008, 0x0052, "CS", "IMAGE ")
        .Add(0x0010, 0x0020, "LO", "SLOW")
        .Add(0x0020, 0x000D, "UI", "")
        .Add(0x0020, 0x000E, "UI", "")
        .Add(0x0008, 0x0018, "UI", "")
        .Add(0x0008, 0x0016, "UI", "");
    if (!peer->Send(RawPeer::PData(1, true, true, FindCommand(1))) ||
        !peer->Send(RawPeer::PData(1, false, true, identifier.Get())))
        return nullptr;
    return peer;
}

}  // namespace

// Peers that ask for a large answer and never read it hold no database connection: the run loop, a new
// association's echo and stores go on at their pace, well within the DICOM send timeout (30 s) that
// alone used to free the connections.
TEST(SlowReadersOnMariadb, NeitherEchoNorStoreWaitsBehindPeersThatStopReading)
{
    const unsigned short port = testsupport::FreePort();
    MariadbQueryDatabase db("--set port=" + std::to_string(port));
    std::ofstream(db.Folder() + "/corvane.ini") << "[DB]\nConnectionString=" << db.ConnectionString() << "\n";
    db.Run("INSERT INTO DICOM_FILES (patient_id, patient_name, study_instance_uid, series_instance_uid,"
           " sop_instance_uid, sop_class_uid, instance_number) SELECT 'SLOW', 'Slow^Reader', '1.2.826.0.9.1',"
           " '1.2.826.0.9.1.1', CONCAT('1.2.826.0.9.1.1.', seq), '1.2.840.10008.5.1.4.1.1.2', seq"
           " FROM seq_1_to_" + std::to_string(kInstances) + ";");
    // Small socket buffers, as on a slow link: an answer of some hundred kilobytes fills them.
    QueryServer server(db.Folder(), port, "TCP_BUFFER_LENGTH=4096");
    ASSERT_TRUE(server.Listening()) << server.Output();
    testsupport::TempDir files;

    int stored = 0;
    for (size_t readers : {40u, 200u}) {
        SCOPED_TRACE(std::to_string(readers) + " slow readers");
        std::vector<std::unique_ptr<RawPeer>> peers;
        for (size_t i = 0; i < readers; ++i) {
            peers.push_back(SlowReader(port));
            ASSERT_TRUE(peers.back()) << "reader " << i << "\n" << server.Output();
        }
        // Every reader has its answer coming: each C-FIND is running.
        for (auto& peer : peers)
            ASSERT_TRUE(peer->Readable(20000));
        ASSERT_EQ(peers.front()->ReceiveStatus(), 0xFF00) << "the first of many matches";

        const auto start = std::chrono::steady_clock::now();
        const testsupport::ProcessResult echo =
            testsupport::Run(std::string(ECHOSCU) + " -to 60 -ta 60 -td 60 -aet MOD1 -aec CORVANE" + server.Peer());
        const auto echoTook = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(echo.exitCode, 0) << echo.output;
        EXPECT_LT(echoTook, std::chrono::seconds(10)) << "the echo waited behind the slow readers";

        for (int i = 0; i < 5; ++i) {
            testsupport::TestImage image;
            image.sopInstanceUID = "1.2.826.0.9.2.1." + std::to_string(++stored);
            const std::string file = files.File("i" + std::to_string(stored) + ".dcm");
            ASSERT_TRUE(testsupport::WriteTestImage(file, image));
            const testsupport::ProcessResult store = testsupport::Run(
                "storescu -to 60 -ta 60 -td 60 -aet MOD1 -aec CORVANE" + server.Peer() + " " + file + " 2>&1");
            EXPECT_EQ(store.exitCode, 0) << store.output;
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
    std::string output;
    privatedb::RunClient("--skip-column-names -D " + db.Name(),
                         "SELECT COUNT(*) FROM DICOM_FILES WHERE study_instance_uid = '1.2.3.4.5.6';", output);
    EXPECT_EQ(std::to_string(stored) + "\n", output);

    // No database event: no connection was waited for, no statement failed.
    const std::string log = server.Output();
    EXPECT_EQ(log.find("MaxConnections"), std::string::npos) << log.substr(0, 4000);
    EXPECT_EQ(log.find("Database command error"), std::string::npos) << log.substr(0, 4000);
}
