/*
 * Runs the service host program's command-line switches as separate shell commands. Each run is
 * pointed by its environment at a temporary unit folder and at a datagram socket that stands in
 * for the system log. Every run's printed output and exit code are compared exactly, and the
 * socket is read for the one event a step should or should not log. The tests cover installing,
 * reporting and removing in sequence, the written unit and its link, failures that print an errno
 * number, rollback when enabling fails, and an unreachable log.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "child_process.h"
#include "service_events.h"
#include "support/test_support.h"

using servertest::DatagramListener;
using servertest::NextEvent;
using testsupport::TempDir;

namespace {

const char kUnit[] = "storage-dicom-service.service";
// Syslog priorities are facility times eight plus severity, so these are 30 for information and 27
// for errors.
const int kDaemonInfo = 3 * 8 + 6;
const int kDaemonError = 3 * 8 + 3;

// Drops any inherited NOTIFY_SOCKET and sets the unit folder and log socket for one run. Every
// path is wrapped in single quotes, so none may contain one.
std::string Command(const std::string& unitDir, const std::string& logSocket, const std::string& argument)
{
    return "env -u NOTIFY_SOCKET CORVANE_UNIT_DIR='" + unitDir + "' CORVANE_SYSLOG_SOCKET='" + logSocket + "' '" +
           SERVICE_HOST_PROGRAM + "' " + argument;
}

}  // namespace

TEST(ServiceCommandLine, InstallRemoveAndReport)
{
    TempDir dir;
    const std::string units = dir.File("units");
    ASSERT_EQ(::mkdir(units.c_str(), 0755), 0);
    DatagramListener log(dir.File("log"));

    // The steps run in table order, and each starts from the unit state the step before left.
    // Reordering rows changes what is expected.
    struct Step {
        const char* argument;
        const char* output;
        unsigned event;  // 0: none
        int priority;
        const char* eventText;
        bool installedAfter;
    } steps[] = {
        {"-v", "Storage DICOM Service Version 1.0\nThe service is not installed\n", 0, 0, "", false},
        {"-u", "Storage DICOM Service is not installed\n", 0, 0, "", false},
        {"-i", "Storage DICOM Service installed\n", 100, kDaemonInfo, "The Storage DICOM Service service was installed.",
         true},
        {"-V", "Storage DICOM Service Version 1.0\nThe service is currently installed\n", 0, 0, "", true},
        {"-I", "Storage DICOM Service is already installed\n", 0, 0, "", true},
        {"-U", "Storage DICOM Service removed.\n", 101, kDaemonInfo, "The Storage DICOM Service service was removed.",
         false},
        {"-u", "Storage DICOM Service is not installed\n", 0, 0, "", false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.argument);
        auto result = testsupport::Run(Command(units, log.Path(), step.argument));
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.output, step.output);
        // A step with no event waits only 50 ms, enough to catch a stray event. An id of 0 means
        // nothing arrived, and the text is printed so an unparsed datagram shows in the failure.
        auto event = NextEvent(log, step.event ? 5000 : 50);
        EXPECT_EQ(event.id, step.event) << event.text;
        if (step.event) {
            EXPECT_EQ(event.priority, step.priority);
            EXPECT_EQ(event.text, step.eventText);
            EXPECT_EQ(event.identifier, "storage-dicom-service");
        }
        // The unit file and its wants link must come and go together after every switch, the
        // report-only ones included.
        EXPECT_EQ(std::filesystem::exists(units + "/" + kUnit), step.installedAfter);
        // enabled the way systemctl enable does it
        EXPECT_EQ(std::filesystem::is_symlink(units + "/multi-user.target.wants/" + kUnit), step.installedAfter);
    }
}

TEST(ServiceCommandLine, InstalledUnitVerifiesAndRunsTheProgram)
{
    TempDir dir;
    DatagramListener log(dir.File("log"));
    ASSERT_EQ(testsupport::Run(Command(dir.Path(), log.Path(), "-i")).exitCode, 0);
    const std::string unit = dir.File(kUnit);
    // The link's target equals the full unit path, so the link is absolute and not relative to the
    // wants folder.
    EXPECT_EQ(std::filesystem::read_symlink(dir.File(std::string("multi-user.target.wants/") + kUnit)), unit);

    const std::string text = servertest::ReadFile(unit);
    EXPECT_NE(text.find("\nType=notify\n"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("\nExecStart=\"") + SERVICE_HOST_PROGRAM + "\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nWantedBy=multi-user.target\n"), std::string::npos) << text;
    struct stat st {};
    ASSERT_EQ(::stat(unit.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // verify prints nothing at all for a sound unit
    auto verify = testsupport::Run("systemd-analyze verify '" + unit + "'");
    EXPECT_EQ(verify.exitCode, 0) << verify.output;
    EXPECT_EQ(verify.output, "");
}

TEST(ServiceCommandLine, FailuresReportTheErrorCode)
{
    TempDir dir;
    DatagramListener log(dir.File("log"));

    // Installing into a folder that does not exist fails with errno 2 (ENOENT on Linux), exits 1
    // and logs no event.
    auto missingDir = testsupport::Run(Command(dir.File("missing"), log.Path(), "-i"));
    EXPECT_EQ(missingDir.output, "Storage DICOM Service failed to install. Error 2\n");
    EXPECT_EQ(missingDir.exitCode, 1);
    EXPECT_EQ(NextEvent(log, 50).id, 0u);

    // a directory where the unit should be cannot be removed as a file
    ASSERT_EQ(::mkdir(dir.File(kUnit).c_str(), 0755), 0);
    // The file inside keeps the directory non-empty.
    ASSERT_TRUE(std::ofstream(dir.File(kUnit) + "/keep").good());
    auto removal = testsupport::Run(Command(dir.Path(), log.Path(), "-u"));
    // 21 is EISDIR on Linux. Unlike a failed install, a failed removal logs an error event.
    EXPECT_EQ(removal.output, "Could not remove Storage DICOM Service. Error 21\n");
    EXPECT_EQ(removal.exitCode, 1);
    auto event = NextEvent(log);
    EXPECT_EQ(event.id, 102u);
    EXPECT_EQ(event.priority, kDaemonError);
    EXPECT_EQ(event.text, "The Storage DICOM Service service could not be removed.");
}

// The unit is written before it is enabled: when the enabling fails, the unit goes too, or it would
// pass for installed ("-v", "-i") though nothing starts it.
TEST(ServiceCommandLine, AFailedEnablingLeavesNothingBehind)
{
    const std::string wants = "multi-user.target.wants";
    const struct {
        const char* obstacle;
        std::function<bool(const std::string&)> make;  // makes `wants` at the given path
        int error;
    } cases[] = {
        {"a plain file", [](const std::string& path) { return std::ofstream(path).good(); }, ENOTDIR},
        {"a link to nowhere",
         [](const std::string& path) { return ::symlink((path + "-missing").c_str(), path.c_str()) == 0; }, ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.obstacle);
        TempDir dir;
        const std::string units = dir.File("units");
        ASSERT_EQ(::mkdir(units.c_str(), 0755), 0);
        DatagramListener log(dir.File("log"));
        // The obstacle stands where the wants folder belongs, so only the enabling step fails:
        // ENOTDIR for a plain file, ENOENT for a dangling link.
        ASSERT_TRUE(c.make(units + "/" + wants));

        auto install = testsupport::Run(Command(units, log.Path(), "-i"));
        EXPECT_EQ(install.output, "Storage DICOM Service failed to install. Error " + std::to_string(c.error) + "\n");
        EXPECT_EQ(install.exitCode, 1);
        EXPECT_EQ(NextEvent(log, 50).id, 0u);
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(units))
            left.push_back(entry.path().filename().string());
        // Only the obstacle remains, so the unit written before the failure was deleted again.
        EXPECT_EQ(left, std::vector<std::string>{wants});

        auto verify = testsupport::Run(Command(units, log.Path(), "-v"));
        EXPECT_EQ(verify.output, "Storage DICOM Service Version 1.0\nThe service is not installed\n");
        // For the dangling link this removes the link itself. After that a plain install must
        // succeed, so the failure left nothing that blocks a retry.
        std::filesystem::remove(units + "/" + wants);
        auto again = testsupport::Run(Command(units, log.Path(), "-i"));
        EXPECT_EQ(again.output, "Storage DICOM Service installed\n");
        EXPECT_EQ(again.exitCode, 0);
        EXPECT_TRUE(std::filesystem::is_symlink(units + "/" + wants + "/" + kUnit));
    }
}

TEST(ServiceCommandLine, MissingSystemLogCostsOnlyALine)
{
    TempDir dir;
    // No socket exists at the log path, so reporting the event fails with errno 2. The install
    // still succeeds, with that one line printed ahead of the usual message.
    auto result = testsupport::Run(Command(dir.Path(), dir.File("no-log-here"), "-i"));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "ReportEvent failed with error 2\nStorage DICOM Service installed\n");
    EXPECT_TRUE(std::filesystem::exists(dir.File(kUnit)));
}
