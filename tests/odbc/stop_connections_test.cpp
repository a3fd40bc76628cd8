#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "private_mariadb.h"
#include "scripted_server.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

const std::string kServerLog = std::string(PRIVATE_MARIADB_DIR) + "/mysqld.log";

// The server's log from `offset` on.
std::string ServerLogFrom(std::streamoff offset)
{
    std::ifstream in(kServerLog);
    in.seekg(offset);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::streamoff ServerLogSize()
{
    std::error_code error;
    const auto size = fs::file_size(kServerLog, error);
    return error ? 0 : static_cast<std::streamoff>(size);
}

// Sessions the database server still has on the database. The client asking has none there.
int SessionsOn(const std::string& database)
{
    std::string output;
    if (privatedb::RunClient("-N -B", "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '" + database +
                                          "';",
                             output) != 0)
        return -1;
    return std::atoi(output.c_str());
}

}  // namespace

// The server with the real plug-in on a MariaDB database, ended the ways it ends: the database server
// sees each of the plug-in's connections closed by its client, none aborted ("Aborted connection ... Got
// an error reading communication packets" in its log).
TEST(StopConnections, TheServerClosesThePluginsConnectionsWhenItEnds)
{
    const struct {
        const char* argument;
        bool stopped;  // by SIGTERM once it served a store; else it ends by itself
    } cases[] = {
        {"-r", true},
        {"-v", false},  // the plug-in is made, and so its database opened, before the switch is read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        privatedb::ScratchDatabase database;
        testsupport::TempDir dir;
        const unsigned short port = testsupport::FreePort();
        const testsupport::ProcessResult created = InstallScriptedServer(database, dir, port);
        ASSERT_EQ(0, created.exitCode) << created.output;
        ASSERT_TRUE(testsupport::WriteTestImage(dir.File("ct.dcm")));

        const std::streamoff logStart = ServerLogSize();
        testsupport::BackgroundProcess server("env CORVANE_SYSLOG_SOCKET=" + dir.File("no-log") + " " +
                                              dir.File("corvane") + " " + c.argument);
        if (c.stopped) {
            ASSERT_TRUE(testsupport::AwaitListens(server.Pid(), port)) << server.Output();
            const std::string peer = " -aec CORVANE 127.0.0.1 " + std::to_string(port);
            ASSERT_EQ(testsupport::Run(std::string(ECHOSCU) + peer).exitCode, 0) << server.Output();
            // Filed as received or refused by the storage location: either way the plug-in asked its database.
            testsupport::Run(std::string(STORESCU) + peer + " " + dir.File("ct.dcm"));
            ASSERT_EQ(::kill(server.Pid(), SIGTERM), 0);
        }
        const int code = server.Wait();
        EXPECT_EQ(code, 0) << server.Output();

        // The database server has ended each session, and written its warning first if it was aborted.
        ASSERT_TRUE(testsupport::Eventually([&] { return SessionsOn(database.Name()) == 0; }, 30000));
        const std::string log = ServerLogFrom(logStart);
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);)
            EXPECT_FALSE(line.find("Aborted connection") != std::string::npos &&
                         line.find("db: '" + database.Name() + "'") != std::string::npos)
                << line;
    }
}
