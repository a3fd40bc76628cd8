#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "odbc_dal_fixture.h"
#include "plugin/dal/resource_shortage.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// A database server of the running test's own, in a folder beside the shared one's: a test that stops
// and starts its server leaves the tests running beside it alone. Started here, stopped at the end.
class OwnServer {
public:
    explicit OwnServer(const std::string& name)
        : dir_(std::string(PRIVATE_MARIADB_DIR) + "-" + name), socket_(dir_ + "/mysqld.sock")
    {
        Start();
    }
    ~OwnServer() { Stop(); }
    void Start() const { Script("start"); }
    void Stop() const { Script("stop"); }
    const std::string& Socket() const { return socket_; }
    std::string ConnectionString(const std::string& database) const
    {
        return privatedb::ConnectionStringOn(socket_, database);
    }
    int RunClient(const std::string& arguments, const std::string& input, std::string& output) const
    {
        return privatedb::RunClientOn(socket_, arguments, input, output);
    }

private:
    void Script(const std::string& action) const
    {
        testsupport::ProcessResult result = testsupport::Run(std::string(PROJECT_SOURCE_DIR) +
                                                             "/scripts/private-mariadb.sh " + action + " " + dir_ +
                                                             " " + PRIVATE_MARIADB_PASSWORD);
        EXPECT_EQ(0, result.exitCode) << result.output;
    }

    std::string dir_;
    std::string socket_;
};

// The real server with its plug-in, in a folder of its own, on a database "corvane" that the shipped
// script makes anew on `server`.
class CorvaneOnOwnServer {
public:
    explicit CorvaneOnOwnServer(const OwnServer& server) : port_(testsupport::FreePort())
    {
        std::string output;
        EXPECT_EQ(0, server.RunClient("", "DROP DATABASE IF EXISTS corvane;", output)) << output;
        fs::create_directories(dir_.File("storage"));
        const testsupport::ProcessResult created = testsupport::Run(
            std::string("MYSQL_PWD='") + PRIVATE_MARIADB_PASSWORD + "' " + PROJECT_SOURCE_DIR +
            "/scripts/create-database.sh mariadb corvane --socket " + server.Socket() + " --storage " +
            dir_.File("storage") + " --set ae_title=CORVANE --set port=" + std::to_string(port_));
        EXPECT_EQ(0, created.exitCode) << created.output;
        fs::copy_file(CORVANE_PROGRAM, dir_.File("corvane"));
        fs::permissions(dir_.File("corvane"), fs::perms::owner_all);
        fs::copy_file(PELTIXP_MODULE, dir_.File("PELTIXP.so"));
        std::ofstream(dir_.File("corvane.ini"))
            << "[DB]\nConnectionString=" << server.ConnectionString("corvane") << "\n";
        process_ = std::make_unique<testsupport::BackgroundProcess>("env CORVANE_SYSLOG_SOCKET=" +
                                                                    dir_.File("no-log") + " " + dir_.File("corvane") +
                                                                    " -r");
        peer_ = " -aec CORVANE 127.0.0.1 " + std::to_string(port_);
    }

    // Whether the program itself listens and answers an echo.
    bool Listening() const
    {
        return testsupport::AwaitListens(process_->Pid(), port_) &&
               testsupport::Run(std::string(ECHOSCU) + peer_).exitCode == 0;
    }
    // The arguments of a DCMTK tool that name the server: " -aec CORVANE 127.0.0.1 <port>".
    const std::string& Peer() const { return peer_; }
    std::string File(const std::string& name) const { return dir_.File(name); }
    std::string Output() const { return process_->Output(); }

private:
    testsupport::TempDir dir_;
    unsigned short port_;
    std::string peer_;
    std::unique_ptr<testsupport::BackgroundProcess> process_;
};

// Waits, a bounded number of times, for the server to count `expected` connections to the database.
int ServerConnectionsSettlingAt(int expected, const std::function<int()>& count)
{
    // Bounded by time, not by tries: on a loaded machine one count may take a while.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int seen = count();
    while (seen != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        seen = count();
    }
    return seen;
}

using Client = std::function<int(const std::string& arguments, const std::string& input, std::string& output)>;

int ClientCount(const Client& client, const std::string& sql)
{
    std::string output;
    EXPECT_EQ(0, client("--skip-column-names", sql, output)) << output;
    return std::atoi(output.c_str());
}

}  // namespace

TEST_F(OdbcDalTest, ABurstAboveTheCeilingWaitsForConnectionsAndTheyGoBackOnceIdle)
{
    odbc::PoolLimits limits;
    limits.maxOpen = 4;
    limits.idleKept = 2;
    limits.idleTime = std::chrono::milliseconds(100);
    dal.reset(new ODBC_DAL("/srv/corvane", database.ConnectionString(), limits));
    std::atomic<int> failures(0);
    std::atomic<int> mostSeen(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 24; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                try {
                    // The server counts this database's connections while this one is held.
                    int seen = dal->GetInt("SELECT COUNT(*) + SLEEP(0.02) FROM information_schema.PROCESSLIST "
                                           "WHERE DB = DATABASE()");
                    for (int most = mostSeen.load(); seen > most && !mostSeen.compare_exchange_weak(most, seen);) {
                    }
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, failures.load());
    EXPECT_TRUE(events.empty());
    EXPECT_LE(mostSeen.load(), 4);

    const std::string counted =
        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '" + database.Name() + "';";
    EXPECT_EQ(2, ServerConnectionsSettlingAt(2, [&] { return ClientCount(privatedb::RunClient, counted); }));
    EXPECT_EQ(2u, dal->OpenConnections());
}

// At the end of the process other threads may still be at work: what they hold stays theirs until they
// are done, every session ends without being cut, and what starts later fails rather than opens anew.
TEST_F(OdbcDalTest, ConnectionsClosedAtTheEndLeaveHeldOnesToTheirWorkAndOpenNoMore)
{
    const std::string counted =
        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '" + database.Name() + "';";
    auto sessions = [&] { return ClientCount(privatedb::RunClient, counted); };
    auto onAnotherThread = [&](const std::function<void()>& work) { std::thread(work).join(); };

    std::unique_ptr<DalTransaction> held = Dal().BeginTransaction();
    EXPECT_EQ(1, Dal().GetInt("SELECT 1"));
    onAnotherThread([&] { EXPECT_EQ(1, Dal().GetInt("SELECT 1")); });  // an idle one beside the held one
    ASSERT_EQ(2u, dal->OpenConnections());

    dal->CloseConnectionsAtEnd();
    EXPECT_EQ(1u, dal->OpenConnections());
    EXPECT_EQ(1, ServerConnectionsSettlingAt(1, sessions));
    onAnotherThread([&] {
        try {
            Dal().GetInt("SELECT 1");
            ADD_FAILURE() << "an operation after the end ran";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("the database connections are closed"), std::string::npos)
                << e.what();
        }
    });

    // The held connection still serves its transaction, and closes when it comes back.
    EXPECT_EQ(2, Dal().GetInt("SELECT 2"));
    held->Commit();
    held.reset();
    EXPECT_EQ(0u, dal->OpenConnections());
    EXPECT_EQ(0, ServerConnectionsSettlingAt(0, sessions));
}

TEST_F(OdbcDalTest, ResultsBeingWalkedHoldNoConnectionAndAQueryFindingNoneIsOutOfResources)
{
    odbc::PoolLimits limits;
    limits.maxOpen = 1;
    limits.wait = std::chrono::milliseconds(200);
    dal.reset(new ODBC_DAL("/srv/corvane", database.ConnectionString(), limits));
    dal->Execute("CREATE TABLE items (id INT)");
    dal->Execute("INSERT INTO items VALUES (1), (2), (3)");
    {
        // The rows were read ahead: another thread gets the one connection while they are walked.
        std::unique_ptr<IResultsIterator> rows = dal->Query("SELECT id FROM items", nullptr, false);
        ASSERT_FALSE(rows->IsEnd());
        std::thread([&] { EXPECT_EQ(1, dal->GetInt("SELECT 1")); }).join();
        int count = 0;
        for (; !rows->IsEnd(); rows->MoveNext())
            ++count;
        EXPECT_EQ(3, count);
    }

    // While another thread holds the one connection, a query waits a bounded time and is refused as out
    // of resources, naming the ceiling.
    std::thread holder([&] { dal->GetInt("SELECT SLEEP(3)"); });
    const std::string sleeping = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO = 'SELECT SLEEP(3)';";
    EXPECT_TRUE(ServerConnectionsSettlingAt(1, [&] { return ClientCount(privatedb::RunClient, sleeping); }) == 1);
    try {
        dal->Query("SELECT id FROM items", nullptr, false);
        ADD_FAILURE() << "a query ran beyond the ceiling";
    } catch (const ResourceShortage& e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find("MaxConnections 1")) << e.what();
    }
    holder.join();
}

// The real server with its plug-in on a database server of the test's own, which is restarted while
// the pool holds the connections a burst of stores opened.
TEST(ServerRestart, NoStoreIsRefusedOnceTheDatabaseServerIsBack)
{
    OwnServer server("restart");
    CorvaneOnOwnServer corvane(server);
    ASSERT_TRUE(corvane.Listening()) << corvane.Output();
    const std::string& peer = corvane.Peer();

    int sent = 0;
    auto send = [&](int associations) {
        std::string commands;
        for (int a = 0; a < associations; ++a) {
            std::string files;
            for (int i = 0; i < 3; ++i) {
                testsupport::TestImage image;
                image.sopInstanceUID = "1.2.3.4.5.6.7.9." + std::to_string(++sent);
                const std::string file = corvane.File(std::to_string(sent) + ".dcm");
                EXPECT_TRUE(testsupport::WriteTestImage(file, image));
                files += " " + file;
            }
            commands += std::string(STORESCU) + " -ta 60 -td 60" + peer + files + " & ";
        }
        testsupport::Run(commands + "wait");
    };
    const Client client = [&](const std::string& arguments, const std::string& input, std::string& out) {
        return server.RunClient(arguments, input, out);
    };
    auto filesStored = [&] { return ClientCount(client, "SELECT COUNT(*) FROM corvane.DICOM_FILES;"); };
    send(12);
    ASSERT_EQ(sent, filesStored()) << corvane.Output();
    // Several pooled connections, all of which the restart ends.
    ASSERT_GE(ClientCount(client, "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = 'corvane';"), 2);

    server.Stop();
    server.Start();
    for (int round = 0; round < 4; ++round)
        send(1);
    send(8);
    EXPECT_EQ(sent, filesStored()) << corvane.Output();
}

// The database server killed while a C-FIND waits on it: the peer is told the query failed, with the
// reason, and the server answers again once the database is back.
TEST(ServerRestart, AQueryCutByADatabaseKilledMidwayIsToldAsAFailure)
{
    OwnServer server("killed");
    CorvaneOnOwnServer corvane(server);
    ASSERT_TRUE(corvane.Listening()) << corvane.Output();
    const std::string& peer = corvane.Peer();
    const std::string find = std::string(FINDSCU) + " -d -S" + peer +
                             " -k QueryRetrieveLevel=STUDY -k StudyInstanceUID -k PatientName 2>&1";

    // The query waits on a lock when the database server dies.
    std::thread holder([&] {
        std::string ignored;
        server.RunClient("-D corvane", "LOCK TABLES DICOM_FILES WRITE; SELECT SLEEP(60);", ignored);
    });
    const Client client = [&](const std::string& arguments, const std::string& input, std::string& out) {
        return server.RunClient(arguments, input, out);
    };
    // The lock is held before the query is sent, or the query would not wait on it.
    const std::string holding = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE 'SELECT SLEEP(60)%';";
    EXPECT_EQ(1, ServerConnectionsSettlingAt(1, [&] { return ClientCount(client, holding); }));
    const std::string waiting = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = 'corvane' AND "
                                "INFO LIKE '%CFIND_STUDY_VIEW%' AND INFO NOT LIKE '%PROCESSLIST%';";
    testsupport::ProcessResult cut;
    std::thread finder([&] { cut = testsupport::Run(find); });
    EXPECT_EQ(1, ServerConnectionsSettlingAt(1, [&] { return ClientCount(client, waiting); }));
    std::ifstream pidFile(std::string(PRIVATE_MARIADB_DIR) + "-killed/mysqld.pid");
    int pid = 0;
    pidFile >> pid;
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGKILL);
    finder.join();
    holder.join();
    EXPECT_EQ(cut.output.find("Received Find Response 1"), std::string::npos) << cut.output;
    EXPECT_NE(cut.output.find("DIMSE Status                  : 0xc000"), std::string::npos) << cut.output;
    EXPECT_NE(cut.output.find("(0000,0902) LO ["), std::string::npos) << cut.output;

    server.Start();
    const testsupport::ProcessResult again = testsupport::Run(find);
    EXPECT_NE(again.output.find("0x0000: Success"), std::string::npos) << again.output << corvane.Output();
}
