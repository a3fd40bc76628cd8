/*
 * Runs the server program as a child through ServerRun and checks what outside peers see: echoscu
 * and storescu connect to its port, and dcmdump compares stored files with what was sent. The test
 * plug-in's calls log, the event log, the program's output and, for service runs, its
 * notifications show what happened inside. Settings are changed under a running server with
 * WriteSettings. Most checks poll with Eventually because the server finishes its work on other
 * threads after a peer has returned. Each test or case starts its own server, on a port of its own
 * unless a setting gives one.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "server_run.h"

using servertest::Eventually;
using servertest::LoggedEvent;
using servertest::ReadFile;
using servertest::ServerRun;

namespace fs = std::filesystem;

namespace {

// Only regular files directly in folder, without recursion, so subfolders such as stored and
// rejects are not counted; a missing folder gives an empty list.
std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> files;
    if (fs::exists(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file())
                files.push_back(entry.path().string());
    return files;
}

testsupport::ProcessResult Shell(const std::string& command)
{
    return testsupport::Run(command);
}

ServerRun::Options WithSettings(std::map<std::string, std::string> settings, bool asService = false)
{
    ServerRun::Options options;
    options.settings = std::move(settings);
    options.asService = asService;
    return options;
}

std::string Dataset(const std::string& file)
{
    // the dataset without the meta header, as dcmdump prints it
    const std::string dump = Shell(std::string("dcmdump ") + file).output;
    // Without the marker the whole dump is returned, headers included.
    const size_t start = dump.find("# Dicom-Data-Set");
    return start == std::string::npos ? dump : dump.substr(start);
}

}  // namespace

TEST(ServerProgram, EchoAndStoreReachTheConfiguration)
{
    ServerRun server;
    ASSERT_TRUE(server.AwaitListening()) << server.Output();
    EXPECT_NE(server.Output().find("TestConfiguration Plugin Loaded"), std::string::npos) << server.Output();

    // These calling and called titles are what the AcceptAssociation count below looks for.
    auto echo = Shell("echoscu -aet PEER -aec TESTSCP " + server.Peer());
    EXPECT_EQ(echo.exitCode, 0) << echo.output;

    testsupport::TempDir files;
    ASSERT_TRUE(testsupport::WriteTestImage(files.File("ct.dcm")));
    auto store = Shell("storescu -aet PEER -aec TESTSCP " + server.Peer() + " " + files.File("ct.dcm"));
    EXPECT_EQ(store.exitCode, 0) << store.output;

    // The echo and the store are two associations; both must have ended before the files are
    // looked at.
    ASSERT_TRUE(Eventually([&] { return server.CountCalls("OnAssociationEnd") == 2; })) << server.Output();
    auto stored = FilesIn(server.Storage() + "/stored");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(Dataset(stored[0]), Dataset(files.File("ct.dcm")));
    // The storage root holds only subfolders; any regular file left directly in it would be a
    // temporary that was not moved.
    EXPECT_TRUE(FilesIn(server.Storage()).empty()) << "no temporary file is left behind";
    // A prefix match: the received file reached ProcessFile once, from the storage root, under a
    // name starting with QWD.
    EXPECT_EQ(server.CountCalls("ProcessFile " + server.Storage() + "/QWD"), 1);
    EXPECT_EQ(server.CountCalls("AcceptAssociation PEER TESTSCP"), 2);
    EXPECT_NE(server.Output().find("Verbose mode"), std::string::npos);
}

TEST(ServerProgram, RefusedFilesGoToRejectsUnchanged)
{
    struct Case {
        const char* mode;
        const char* throwIn;
        bool event124;
    } cases[] = {{"false", "", false}, {"move", "ProcessFile", true}, {"move", "ProcessFile:other", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.throwIn);
        ServerRun server(WithSettings({{"process_file", c.mode}, {"throw_in", c.throwIn}}));
        ASSERT_TRUE(server.AwaitListening()) << server.Output();
        testsupport::TempDir files;
        ASSERT_TRUE(testsupport::WriteTestImage(files.File("ct.dcm")));
        auto store = Shell("storescu -v -aec TESTSCP " + server.Peer() + " " + files.File("ct.dcm"));
        // 0xC000
        EXPECT_NE(store.output.find("Received Store Response (Error: CannotUnderstand)"), std::string::npos)
            << store.output;

        // The rejected file keeps its .TMP extension and an unchanged dataset.
        ASSERT_TRUE(Eventually([&] { return FilesIn(server.Storage() + "/rejects").size() == 1; }));
        auto rejected = FilesIn(server.Storage() + "/rejects");
        EXPECT_EQ(fs::path(rejected[0]).extension(), ".TMP");
        EXPECT_EQ(Dataset(rejected[0]), Dataset(files.File("ct.dcm")));
        if (c.event124) {
            // Other events are passed over until 124 arrives or a read times out with id 0.
            LoggedEvent event = server.NextEvent();
            while (event.id != 0 && event.id != 124)
                event = server.NextEvent();
            EXPECT_EQ(event.id, 124u);
        }
    }
}

TEST(ServerProgram, ParallelEchoesGetOneWorkerEachAndThreadsReturn)
{
    ServerRun server;
    ASSERT_TRUE(server.AwaitListening()) << server.Output();
    // ThreadCount gives -1 without a Threads line, so a positive value is awaited before it is
    // taken as the idle baseline.
    ASSERT_TRUE(Eventually([&] { return server.ThreadCount() > 0; }));
    const int baseline = server.ThreadCount();

    std::vector<std::future<testsupport::ProcessResult>> peers;
    for (int i = 0; i < 20; ++i)
        peers.push_back(std::async(std::launch::async, [&] { return Shell("echoscu -to 20 " + server.Peer()); }));
    for (auto& peer : peers) {
        auto result = peer.get();
        EXPECT_EQ(result.exitCode, 0) << result.output;
    }
    ASSERT_TRUE(Eventually([&] { return server.CountCalls("OnAssociationEnd") == 20; })) << server.Output();
    // A prefix match, so every AcceptAssociation line counts, whatever titles follow.
    EXPECT_EQ(server.CountCalls("AcceptAssociation"), 20);
    EXPECT_EQ(server.Output().find("didn't go through"), std::string::npos);
    // Each worker thread must end with its association, returning the count to the idle baseline.
    EXPECT_TRUE(Eventually([&] { return server.ThreadCount() == baseline; }))
        << server.ThreadCount() << " threads, " << baseline << " before";
}

TEST(ServerProgram, CtrlCStopsWithinOnePoll)
{
    ServerRun server;
    ASSERT_TRUE(server.AwaitListening()) << server.Output();
    const auto start = std::chrono::steady_clock::now();
    // SIGINT at the console must end the run with status 0 within 7 s, inside the 8 s wait.
    server.Process().Signal(SIGINT);
    auto code = server.Process().WaitExit(8000);
    ASSERT_TRUE(code.has_value()) << server.Output();
    EXPECT_EQ(*code, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(7));
    EXPECT_NE(server.Output().find("WaitForSingleObject returned 0"), std::string::npos) << server.Output();
}

// A second server on the port of a running one has not started: it says why and ends with a failure,
// at the console and as a service, and the first one goes on serving.
TEST(ServerProgram, ATakenPortEndsTheRunAsAFailureWithTheReason)
{
    // Before: event 128, then exit status 0 and a service that stopped as if asked to.
    ServerRun first;
    ASSERT_TRUE(first.AwaitListening()) << first.Output();
    const std::string port = std::to_string(first.Port());
    const std::string hint = "Check that the DICOM port is not taken by another application running on this computer";
    for (bool asService : {false, true}) {
        SCOPED_TRACE(asService ? "service" : "console");
        // A port given as a setting is not ServerRun's own, so it is never moved to another;
        // events are read directly instead of awaiting listening.
        ServerRun second(WithSettings({{"port", port}}, asService));
        LoggedEvent event = second.NextEvent();
        while (event.id != 0 && event.id != 128)
            event = second.NextEvent();
        EXPECT_EQ(event.id, 128u);
        // The event carries both the library's error text and a hint about the port.
        EXPECT_NE(event.text.find("Address already in use"), std::string::npos) << event.text;
        EXPECT_NE(event.text.find(hint), std::string::npos) << event.text;
        if (asService) {
            EXPECT_TRUE(second.AwaitNotification("ERRNO=5")) << second.Notifications();
            EXPECT_NE(second.Notifications().find("STATUS=Stopped: The DICOM library has reported a network related "
                                                  "error"),
                      std::string::npos)
                << second.Notifications();
        }
        // Both modes must end with a nonzero code and not by a signal.
        const auto code = second.Process().WaitExit(10000);
        ASSERT_TRUE(code.has_value()) << second.Output();
        EXPECT_NE(*code, 0) << second.Output();
        if (!asService) {
            const std::string output = second.Output();
            const std::string line = "Error: Cannot listen on port " + port + ": TCP Initialization Error: Address "
                                     "already in use";
            EXPECT_NE(output.find(line), std::string::npos) << output;
        }
    }
    EXPECT_EQ(Shell("echoscu -to 5 " + first.Peer()).exitCode, 0) << first.Output();
}

TEST(ServerProgram, ChangedPortMovesTheListener)
{
    ServerRun server;
    ASSERT_TRUE(server.AwaitListening()) << server.Output();
    const unsigned short next = testsupport::FreePort();
    // Only the port setting changes; the running server must move its listener, which Eventually
    // allows up to 15 s.
    server.WriteSettings({{"port", std::to_string(next)}});
    ASSERT_TRUE(Eventually([&] { return Shell("echoscu -to 5 127.0.0.1 " + std::to_string(next)).exitCode == 0; },
                           15000))
        << server.Output();
    // Peer still names the old port, since WriteSettings leaves port_ alone, so this checks that
    // the old listener is closed.
    EXPECT_NE(Shell("echoscu -to 5 " + server.Peer()).exitCode, 0);
}

TEST(ServerProgram, SilentPeerGetsNoAssociation)
{
    // Short timeouts, so that a connection sending nothing is given up soon.
    ServerRun server(WithSettings({{"association_request_timeout", "1"}, {"connection_timeout", "2"}}));
    ASSERT_TRUE(server.AwaitListening()) << server.Output();
    // A bare TCP connection that never sends an association request.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(server.Port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_TRUE(Eventually(
        [&] { return server.Output().find("Connected assoc didn't go through, maybe timeout") != std::string::npos; }))
        << server.Output();
    ::close(fd);
    // the next peer is served as usual
    EXPECT_EQ(Shell("echoscu -to 5 " + server.Peer()).exitCode, 0);
    ASSERT_TRUE(Eventually([&] { return server.CountCalls("OnAssociationEnd") == 1; }));
    // One GetAssociationRequestTimeout call per accepted connection: the silent one and the echo.
    EXPECT_EQ(server.CountCalls("GetAssociationRequestTimeout"), 2);
}

TEST(ServerProgram, ControlCodesSwitchTheLogFile)
{
    ServerRun server(WithSettings({}, true));
    // A service run must first announce READY=1 over the notification socket, then listen.
    ASSERT_TRUE(server.AwaitNotification("READY=1")) << server.Output();
    ASSERT_TRUE(server.AwaitListening()) << server.Output();
    const std::string log = server.Folder() + "/Corvane.log";

    server.Process().Signal(SIGRTMIN + 3);  // 131: start logging
    // The log file appears only once logging starts; an echo must then leave an INFO entry in it.
    ASSERT_TRUE(Eventually([&] { return fs::exists(log); })) << server.Output();
    EXPECT_EQ(Shell("echoscu -to 5 " + server.Peer()).exitCode, 0);
    ASSERT_TRUE(Eventually([&] { return ReadFile(log).find("\tINFO\t") != std::string::npos; }));

    server.Process().Signal(SIGRTMIN + 4);  // 132: stop logging
    ASSERT_TRUE(Eventually([&] { return ReadFile(log).find("Stopped Logging.") != std::string::npos; }))
        << ReadFile(log);
    // Size after the stop message; the second echo's association end is awaited before comparing,
    // so anything it would have logged has been written.
    const auto size = fs::file_size(log);
    EXPECT_EQ(Shell("echoscu -to 5 " + server.Peer()).exitCode, 0);
    ASSERT_TRUE(Eventually([&] { return server.CountCalls("OnAssociationEnd") == 2; }));
    EXPECT_EQ(fs::file_size(log), size) << "nothing is written after logging stopped";
    EXPECT_NE(server.Output().find("Stop logging"), std::string::npos);

    // Only that the service ends on SIGTERM is checked, not its code.
    server.Process().Signal(SIGTERM);
    EXPECT_TRUE(server.Process().WaitExit(10000).has_value());
}

TEST(ServerProgram, PluginThatCannotServeLeavesTheDemonstration)
{
    // "-v" reports and ends, so the demonstration configuration never opens its fixed port.
    struct Case {
        const char* plugin;  // copied as PELTIXP.so; empty: none
        bool onSearchPath;   // in a folder of LD_LIBRARY_PATH rather than beside the program
        const char* stderrText;
        int exitCode;        // a plug-in that is there but can't be loaded stops the start
    } cases[] = {
        {"", false, "", 0},
        {"/etc/hostname", false, "Cannot load", 1},  // not a library
        {LIBRARY_WITHOUT_EXPORT, false, "", 0},
        {LIBRARY_WITH_ABSENT_DEPENDENCY, true, "Cannot load PELTIXP.so: " ABSENT_DEPENDENCY_NAME ": ", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugin);
        testsupport::TempDir searchPath;
        ServerRun::Options options;
        // No default test plug-in: an empty plugin with withPlugin false copies nothing, giving
        // the case with none.
        options.withPlugin = false;
        if (c.onSearchPath) {
            // Copied under the plug-in's name into a fresh folder, so the program can find it only
            // through LD_LIBRARY_PATH.
            fs::copy_file(c.plugin, searchPath.File("PELTIXP.so"));
            options.environment["LD_LIBRARY_PATH"] = searchPath.Path();
        } else {
            options.plugin = c.plugin;
        }
        options.arguments = {"-v"};
        ServerRun server(options);
        auto code = server.Process().WaitExit(10000);
        ASSERT_TRUE(code.has_value()) << server.Output();
        EXPECT_EQ(*code, c.exitCode) << server.Output();
        EXPECT_EQ(server.Output().find("Plugin Loaded"), std::string::npos) << server.Output();
        // Version text appears exactly in the runs that end with 0, so a failed load ends the run
        // before -v reports.
        EXPECT_EQ(server.Output().find("Version") == std::string::npos, c.exitCode != 0) << server.Output();
        // An empty stderrText means no load error may appear at all.
        if (*c.stderrText)
            EXPECT_NE(server.Output().find(c.stderrText), std::string::npos) << server.Output();
        else
            EXPECT_EQ(server.Output().find("Cannot load"), std::string::npos) << server.Output();
    }
}

TEST(ServerProgram, ThrowingPluginEndsBeforeTheSwitches)
{
    ServerRun::Options options;
    // The plug-in throws this message while it is constructed; -v alone ends with 0, so code 1 and
    // the Error line show the failure comes first.
    options.settings = {{"construct_throw", "database unreachable"}};
    options.arguments = {"-v"};
    ServerRun server(options);
    auto code = server.Process().WaitExit(10000);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1);
    EXPECT_NE(server.Output().find("Error: database unreachable\n"), std::string::npos) << server.Output();
}

TEST(ServerProgram, ServiceSwitchesEndWithOneWhenTheyFail)
{
    const std::string unit = "storage-dicom-service.service";
    struct Case {
        const char* argument;
        const char* units;  // what the unit folder holds: "" none, "folder" empty, "unit folder" a folder
                            // named as the unit (no file to remove), "unit" an installed unit
        const char* output;
        int exitCode;
    } cases[] = {
        {"-i", "", "Storage DICOM Service failed to install. Error 2\n", 1},
        {"-u", "unit folder", "Could not remove Storage DICOM Service. Error 21\n", 1},
        {"-i", "folder", "Storage DICOM Service installed\n", 0},
        {"-u", "unit", "Storage DICOM Service removed.\n", 0},
        {"-u", "folder", "Storage DICOM Service is not installed\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.argument) + " " + c.units);
        ServerRun::Options options;
        // With arguments given, ServerRun adds no -r, so the switch alone decides the run.
        options.arguments = {c.argument};
        const std::string holds = c.units;
        // prepare runs inside the ServerRun constructor before the child starts, while holds is
        // still alive.
        options.prepare = [&](const std::string& folder) {
            // The folder the program is given through CORVANE_UNIT_DIR for its units.
            const std::string units = folder + "/units";
            if (!holds.empty())
                fs::create_directories(units);
            if (holds == "unit folder")
                fs::create_directories(units + "/" + unit + "/kept");
            if (holds == "unit")
                std::ofstream(units + "/" + unit) << "[Unit]\n";
        };
        ServerRun server(options);
        auto code = server.Process().WaitExit(10000);
        ASSERT_TRUE(code.has_value()) << server.Output();
        EXPECT_EQ(*code, c.exitCode) << server.Output();
        EXPECT_NE(server.Output().find(c.output), std::string::npos) << server.Output();
    }
}

TEST(ServerProgram, MissingStorageFolderIsCreated)
{
    testsupport::TempDir elsewhere;
    const std::string storage = elsewhere.File("new/deeper");
    // storage_path points two levels into a folder that does not exist yet; with keep the received
    // file is expected directly in it.
    ServerRun server(WithSettings({{"storage_path", storage}, {"process_file", "keep"}}));
    ASSERT_TRUE(server.AwaitListening()) << server.Output();
    testsupport::TempDir files;
    ASSERT_TRUE(testsupport::WriteTestImage(files.File("ct.dcm")));
    EXPECT_EQ(Shell("storescu " + server.Peer() + " " + files.File("ct.dcm")).exitCode, 0);
    auto kept = FilesIn(storage);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(fs::path(kept[0]).filename().string().substr(0, 3), "QWD");
    EXPECT_EQ(Dataset(kept[0]), Dataset(files.File("ct.dcm")));
}
