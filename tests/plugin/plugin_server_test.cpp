/*
 * Runs the server as a separate process with the real plug-in, through ServerRun, on databases
 * made by the creation script and sometimes changed by SQL. It checks the server from outside:
 * answers to echo and store requests from the toolkit's command-line tools, the console output and
 * system log event for each failed start, the exit status, service-manager notifications, and the
 * log file switched by real-time signals. OnSqlite builds the run's options and its database
 * preparation, while DatasetBytes and FilesIn read what the run left on disk. Failed starts that
 * the script can repair are followed by the script and a restart in the same folder.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "server_run.h"
#include "support/test_support.h"
#include "test_database.h"

using plugintest::CreateDatabase;
using plugintest::ShellWord;
using plugintest::TestDatabase;
using servertest::Eventually;
using servertest::LoggedEvent;
using servertest::ReadFile;
using servertest::ServerRun;

namespace fs = std::filesystem;

namespace {

// Sixteen characters: the construction cases refuse a seventeen-character title, while this one
// loads.
const char* const kAETitle16 = "CORVANE_SQLITE16";
// Priority as facility times eight plus severity, 3 * 8 + 3 = 27, expected on each initialization
// event.
const int kDaemonError = 3 * 8 + 3;

// The server on the real plug-in, beside a database the script made with `arguments` on the run's
// port, then changed by `sql` ("@" in either stands for the run's folder, which has an empty folder
// "store").
ServerRun::Options OnSqlite(const std::string& arguments, const std::string& sql = "", bool asService = false)
{
    // The port is chosen once and written into the server's settings and, through --set, into the
    // database, so the two agree.
    ServerRun::Options options;
    options.plugin = PELTIXP_MODULE;
    options.asService = asService;
    const std::string port = std::to_string(testsupport::FreePort());
    options.settings["port"] = port;
    // Runs later, once the run's folder exists. arguments, sql and port are copied into the lambda
    // because it outlives this call.
    options.prepare = [arguments, sql, port](const std::string& folder) {
        fs::create_directories(folder + "/store");
        // Replaces each '@' with the folder: with folder /tmp/r, '@/store' becomes '/tmp/r/store'.
        auto expanded = [&folder](const std::string& text) {
            std::string result;
            for (char c : text)
                result += c == '@' ? folder : std::string(1, c);
            return result;
        };
        std::string output;
        ASSERT_EQ(CreateDatabase("sqlite " + ShellWord(folder + "/corvane.db") + " --set port=" + port + " " +
                                     expanded(arguments),
                                 &output),
                  0)
            << output;
        // The SQL runs after the script, changing what the script made.
        if (!sql.empty())
            TestDatabase(folder + "/corvane.db").Exec(expanded(sql));
    };
    return options;
}

// The bytes of a DICOM file after its meta header.
std::string DatasetBytes(const std::string& path)
{
    const std::string bytes = ReadFile(path);
    // preamble, "DICM", then (0002,0000) UL with the group's length
    if (bytes.size() < 144 || bytes.compare(128, 4, "DICM") != 0)
        return "not a DICOM file: " + path;
    // Bytes 132 to 139 hold the group-length element's tag, VR and 2-byte length. Its 4-byte value
    // at 140 is little-endian, so bytes 10 01 00 00 give 272.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 140;
    const size_t groupLength = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<size_t>(p[3]) << 24);
    // The meta group ends that many bytes after its value, which ends at byte 144: a group length
    // of 200 makes the dataset start at byte 344. A short or non-DICOM file yields a text naming
    // the file, so the comparison fails with that text shown.
    return bytes.substr(144 + groupLength);
}

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> files;
    // A folder that does not exist yields an empty list, so polling before the folder is made just
    // keeps waiting.
    if (fs::exists(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            files.push_back(entry.path().string());
    return files;
}

}  // namespace

TEST(PluginServer, LoadsAnswersEchoAndFilesEveryStoreAsRejected)
{
    testsupport::TempDir files;
    const std::string image = files.File("ct.dcm");
    ASSERT_TRUE(testsupport::WriteTestImage(image));
    // The root under another id than the script's: the configuration joins the two.
    ServerRun server(OnSqlite("--storage @/store --set ae_title=" + std::string(kAETitle16),
                              "UPDATE STORAGE_ROOTS SET root_dir_id = 7;"
                              "UPDATE CONFIGURATION SET confvalue = '7' WHERE confkey = 'storage_root_id';"));
    const std::string storage = server.Folder() + "/store";
    ASSERT_TRUE(server.AwaitListening()) << server.Output();
    const std::string output = server.Output();
    EXPECT_NE(output.find("SQLiteImpl Plugin Loaded\n"), std::string::npos) << output;
    EXPECT_NE(output.find("\tINFO\tSQLiteImpl Running.\n"), std::string::npos) << output;  // console: logs on

    const auto echo = testsupport::Run(std::string("echoscu -aet ECHOER -aec ") + kAETitle16 + " " + server.Peer() + " 2>&1");
    EXPECT_EQ(echo.exitCode, 0) << echo.output;
    // No AE title check configured: any called AE title will do.
    const auto anyCalled = testsupport::Run("echoscu -aet ECHOER -aec SOMEONE " + server.Peer() + " 2>&1");
    EXPECT_EQ(anyCalled.exitCode, 0) << anyCalled.output;

    // The store is answered with CannotUnderstand, yet the received file is still kept, under
    // rejects.
    const auto store =
        testsupport::Run(std::string("storescu -v -aec ") + kAETitle16 + " " + server.Peer() + " " + image + " 2>&1");
    EXPECT_NE(store.output.find("Received Store Response (Error: CannotUnderstand)"), std::string::npos)
        << store.output;
    // The rejected file may appear after the response has been sent, so the folder is polled.
    ASSERT_TRUE(Eventually([&] { return FilesIn(storage + "/rejects").size() == 1; })) << server.Output();
    const std::string rejected = FilesIn(storage + "/rejects")[0];
    // Only the datasets are compared, leaving the meta headers out; the dataset must match byte
    // for byte.
    EXPECT_EQ(DatasetBytes(rejected), DatasetBytes(image));
    EXPECT_EQ(FilesIn(storage).size(), 1u);  // nothing but "rejects"
    // No row is written for a rejected store.
    EXPECT_EQ(TestDatabase(server.Folder() + "/corvane.db").Rows("select count(*) from DICOM_FILES"), "0");
}

TEST(PluginServer, CheckedAETitlesRefuseAnotherCalledAETitle)
{
    // ECHOER is registered as a known application, so only the called title can cause the refusal.
    ServerRun server(OnSqlite("--storage @/store --set check_ae_titles=1 --application ECHOER=127.0.0.1:4006"));
    ASSERT_TRUE(server.AwaitListening()) << server.Output();
    const auto echo = testsupport::Run("echoscu -v -aet ECHOER -aec SOMEONE " + server.Peer() + " 2>&1");
    EXPECT_NE(echo.exitCode, 0);
    EXPECT_NE(echo.output.find("Called AE Title Not Recognized"), std::string::npos) << echo.output;
}

TEST(PluginServer, ConstructionFailuresArePrintedReportedAndEndTheProgram)
{
    // Empty and unknown storage roots give the same message. The 'no ae_title' and 'no dicom_log'
    // cases delete the row outright, while 'empty AE title' keeps a row with no value.
    const struct {
        const char* name;
        std::string arguments;
        std::string sql;
        std::string text;
    } cases[] = {
        {"no storage root", "", "", "Configured Storage Path is empty"},
        {"root id names no root", "--storage @/store --set storage_root_id=2", "",
         "Configured Storage Path is empty"},
        // The script refuses them: the folder went away, or became a file, after it ran.
        {"storage folder missing", "--storage @/store", "UPDATE STORAGE_ROOTS SET local_path = '@/nowhere'",
         "Storage path directory does not exist"},
        {"storage is a file", "--storage @/store", "UPDATE STORAGE_ROOTS SET local_path = '@/corvane'",
         "Storage path directory does not exist"},
        {"empty AE title", "--storage @/store --set ae_title=", "", "Invalid configurtion value for AE title"},
        {"17 characters", "--storage @/store --set ae_title=CORVANE_SQLITE_17", "",
         "Invalid configurtion value for AE title"},
        {"no ae_title", "--storage @/store", "DELETE FROM CONFIGURATION WHERE confkey = 'ae_title'",
         "values in database are empty"},
        {"no dicom_log", "--storage @/store", "DELETE FROM CONFIGURATION WHERE confkey = 'dicom_log'",
         "values in database are empty"},
    };
    // Each case starts its own server, which must end by itself with status 1. It must print the
    // message under both prefixes, never report the plug-in as loaded, and send event 102 with the
    // message as its description.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerRun server(OnSqlite(c.arguments, c.sql));
        const auto code = server.Process().WaitExit(10000);
        ASSERT_TRUE(code.has_value()) << server.Output();
        EXPECT_EQ(*code, 1);
        const std::string output = server.Output();
        EXPECT_NE(output.find("Plugin Initialization error " + c.text + "\n"), std::string::npos) << output;
        EXPECT_NE(output.find("Error: " + c.text + "\n"), std::string::npos) << output;
        EXPECT_EQ(output.find("Plugin Loaded"), std::string::npos) << output;
        LoggedEvent event = server.NextEvent();
        EXPECT_EQ(event.identifier, "QW-DICOM-DB-PLUGIN");
        EXPECT_EQ(event.priority, kDaemonError);
        EXPECT_EQ(event.id, 102u);
        EXPECT_EQ(event.text, "Exception thrown during database plugin initialization. Error description: [" + c.text + "]");
    }
}

// Every start that fails before the server listens ends with status 1 and says why at the console (as
// a service, in its stopped status too); none leaves a file that the script, the next step, refuses.
TEST(PluginServer, FailedStartsEndWithAFailureAndLeaveTheWayFree)
{
    // Expected both for the unknown -x switch and for a start with no switch.
    const std::string noService =
        "Storage DICOM Service was not started by the service manager: run it in the console with -r, install or "
        "remove the service with -i or -u, show its version with -v\n";
    // The file named is the one a link points at, as the link case shows.
    auto noTables = [](const std::string& file) {
        return "Plugin Initialization error SQL logic error. The database " + file +
               " has no tables: make it with scripts/create-database.sh\n";
    };
    // Options without the usual database preparation, so the plug-in meets no file, an empty file,
    // or a dangling link.
    auto withoutDatabase = [](std::function<void(const std::string&)> prepare) {
        ServerRun::Options options;
        options.plugin = PELTIXP_MODULE;
        options.settings["port"] = std::to_string(testsupport::FreePort());
        options.prepare = std::move(prepare);
        return options;
    };
    ServerRun::Options serverDown = OnSqlite("--storage @/store");
    // Runs the usual preparation, then writes an ini file whose connection string points at a
    // socket that does not exist, so opening the database fails.
    serverDown.prepare = [made = serverDown.prepare](const std::string& folder) {
        made(folder);
        std::ofstream(folder + "/corvane.ini") << "[DB]\nConnectionString=DRIVER={" MARIADB_ODBC_DRIVER "};SOCKET="
                                               << folder << "/no-server.sock;DATABASE=corvane;UID=root\n";
    };
    ServerRun::Options unknownSwitch = OnSqlite("--storage @/store");
    unknownSwitch.arguments = {"-x"};
    ServerRun::Options noSwitch = OnSqlite("--storage @/store");
    noSwitch.withoutSwitch = true;
    const struct {
        const char* name;
        ServerRun::Options options;
        std::vector<std::string> texts;  // "@" stands for the run's folder
        // Set for the cases the script can repair; those runs go on to be repaired and restarted.
        bool scriptMakesTheDatabase;
    } cases[] = {
        {"database server down", serverDown,
         {"Error: Failed at Opening from Initialization string. connection string=DRIVER={",
          "Can't connect to local server through socket '@/no-server.sock'"},
         false},
        {"storage folder missing, as a service",
         OnSqlite("--storage @/store", "UPDATE STORAGE_ROOTS SET local_path = '@/nowhere'", true),
         {"Error: Storage path directory does not exist\n"}, false},
        {"no database file", withoutDatabase(nullptr), {noTables("@/corvane.db")}, true},
        {"empty database file", withoutDatabase([](const std::string& folder) { std::ofstream(folder + "/corvane.db"); }),
         {noTables("@/corvane.db")}, true},
        {"link to a missing database file", withoutDatabase([](const std::string& folder) {
             fs::create_directories(folder + "/data");
             fs::create_symlink(folder + "/data/corvane.db", folder + "/corvane.db");
         }),
         {noTables("@/data/corvane.db")}, true},
        {"unknown switch", unknownSwitch, {noService}, false},
        {"no switch outside the service manager", noSwitch, {noService}, false},
    };
    // Each run must end by itself with status 1 and show every expected text, with '@' replaced by
    // the run's folder.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerRun server(c.options);
        const auto code = server.Process().WaitExit(20000);
        ASSERT_TRUE(code.has_value()) << server.Output();
        EXPECT_EQ(*code, 1) << server.Output();
        for (const std::string& pattern : c.texts) {
            std::string text;
            for (char ch : pattern)
                text += ch == '@' ? server.Folder() : std::string(1, ch);
            EXPECT_NE(server.Output().find(text), std::string::npos) << server.Output();
        }
        // As a service, the failure also reaches the service manager: an ERRNO=5 notification and
        // a stopped status naming the reason.
        if (c.options.asService) {
            EXPECT_TRUE(server.AwaitNotification("ERRNO=5")) << server.Notifications();
            EXPECT_NE(server.Notifications().find("[STATUS=Stopped: Storage path directory does not exist\n"),
                      std::string::npos)
                << server.Notifications();
        }
        if (!c.scriptMakesTheDatabase)
            continue;
        // The README's next step, and the start after it.
        std::string output;
        // The database is made at the path the failed run used, on its storage and port.
        ASSERT_EQ(CreateDatabase("sqlite " + ShellWord(server.Folder() + "/corvane.db") + " --storage " +
                                     ShellWord(server.Storage()) + " --set port=" + std::to_string(server.Port()),
                                 &output),
                  0)
            << output;
        // The restart in the same folder must now listen and load the plug-in.
        server.KillAndRestart();
        ASSERT_TRUE(server.AwaitListening()) << server.Output();
        EXPECT_NE(server.Output().find("SQLiteImpl Plugin Loaded\n"), std::string::npos) << server.Output();
    }
}

TEST(PluginServer, AsAServiceThePluginLogsOnlyWhileLoggingIsOn)
{
    // Runs as a service, which writes no log file until logging is started.
    ServerRun server(OnSqlite("--storage @/store", "", true));
    ASSERT_TRUE(server.AwaitNotification("READY=1")) << server.Output();
    const std::string log = server.Folder() + "/Corvane.log";
    EXPECT_FALSE(fs::exists(log));

    server.Process().Signal(SIGRTMIN + 3);  // start logging
    // The Running line appears in the file once the plug-in is given the newly opened log stream.
    ASSERT_TRUE(Eventually([&] { return ReadFile(log).find("\tINFO\tSQLiteImpl Running.\n") != std::string::npos; }))
        << ReadFile(log);
    server.Process().Signal(SIGRTMIN + 4);  // stop logging
    ASSERT_TRUE(Eventually([&] { return ReadFile(log).find("Stopped Logging.") != std::string::npos; }));

    // Standard output is the journal: nothing of the plug-in's log there, before, during or after.
    const std::string journal = ReadFile(server.Folder() + "/stdout");
    EXPECT_NE(journal.find("SQLiteImpl Plugin Loaded"), std::string::npos) << journal;
    EXPECT_EQ(journal.find("Running."), std::string::npos) << journal;
    EXPECT_EQ(journal.find("\tDEBUG\t"), std::string::npos) << journal;
}

TEST(PluginServer, DicomLogIsOneFileWithTheServersLog)
{
    // With dicom_log=1 the log file exists from the start, and save_image=2 adds its line to it.
    ServerRun server(OnSqlite("--storage @/store --set dicom_log=1 --set save_image=2", "", true));
    ASSERT_TRUE(server.AwaitNotification("READY=1")) << server.Output();
    const std::string log = server.Folder() + "/Corvane.log";
    // The plug-in's file, handed back by the server as the stream to write to.
    ASSERT_TRUE(Eventually([&] { return ReadFile(log).find("SQLiteImpl Running.") != std::string::npos; }));
    EXPECT_NE(ReadFile(log).find("\tINFO\tSave image is on\n"), std::string::npos) << ReadFile(log);

    // The server starts its own log on the same file and stops it again.
    server.Process().Signal(SIGRTMIN + 3);
    ASSERT_TRUE(Eventually([&] { return ReadFile(log).find("Save image is on") == std::string::npos; }));
    ASSERT_TRUE(Eventually([&] { return ReadFile(log).find("SQLiteImpl Running.") != std::string::npos; }));
    // The echo adds an Association Received line to the shared file.
    const auto echo = testsupport::Run("echoscu -aec CORVANE " + server.Peer() + " 2>&1");
    EXPECT_EQ(echo.exitCode, 0) << echo.output;
    server.Process().Signal(SIGRTMIN + 4);
    ASSERT_TRUE(Eventually([&] { return ReadFile(log).find("Stopped Logging.") != std::string::npos; }));
    const std::string text = ReadFile(log);
    // The file must hold no NUL byte, such as a writer still at an old offset would leave after
    // the file was started afresh.
    EXPECT_EQ(text.find('\0'), std::string::npos);
    EXPECT_NE(text.find("Association Received"), std::string::npos) << text;
    // Nothing of the plug-in's log reaches standard output.
    EXPECT_EQ(ReadFile(server.Folder() + "/stdout").find("Running."), std::string::npos);
}

TEST(PluginServer, SaveImageOnlyForANonZeroNumber)
{
    // Neither a non-number nor zero turns saving on. The absence of the line is checked only after
    // the Running line shows the log is being written.
    for (const char* value : {"abc", "0"}) {
        SCOPED_TRACE(value);
        ServerRun server(OnSqlite("--storage @/store --set dicom_log=1 --set save_image=" + std::string(value)));
        ASSERT_TRUE(server.AwaitListening()) << server.Output();
        const std::string log = server.Folder() + "/Corvane.log";
        ASSERT_TRUE(Eventually([&] { return ReadFile(log).find("SQLiteImpl Running.") != std::string::npos; }));
        EXPECT_EQ(ReadFile(log).find("Save image is on"), std::string::npos) << ReadFile(log);
    }
}
