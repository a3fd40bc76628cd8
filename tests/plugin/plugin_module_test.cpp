/*
 * Loads the plug-in module into the test process the way the server does, and drives its
 * configuration object directly against a SQLite database made by the creation script. The fixture
 * loads the library and fetches the configuration once for the whole suite, so the folder,
 * library, configuration and database handle are statics shared by every case. Each case changes
 * settings through the database handle and puts back the ones later cases rely on. The cases cover
 * settings read at construction or at each call, association checks, the log stream, operations
 * that refuse, storage commitment, and the module's single exported symbol.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>

#include "platform/shared_library.h"
#include "server/plugin_api/plugin_export.h"
#include "support/test_support.h"
#include "test_database.h"

using plugintest::CreateDatabase;
using plugintest::ShellWord;
using plugintest::TestDatabase;

namespace fs = std::filesystem;

namespace {

// The module loaded into this process as the server loads it, once, on a database made by the
// script beside a program path of the test's own. Settings change under it between cases: it reads
// them at every call.
class LoadedPlugin : public ::testing::Test {
protected:
    // Runs once before the first case. The order matters: the database is made and the program
    // path is set before the library is loaded and its entry first called, because construction
    // reads the settings.
    static void SetUpTestSuite()
    {
        folder_ = new testsupport::TempDir;
        fs::create_directories(folder_->File("storage"));
        std::string output;
        ASSERT_EQ(CreateDatabase("sqlite " + ShellWord(folder_->File("corvane.db")) + " --storage " +
                                     ShellWord(folder_->File("storage")),
                                 &output),
                  0)
            << output;
        ::setenv("CORVANE_PROGRAM_PATH", folder_->File("corvane").c_str(), 1);
        // Loaded once and never unloaded, so the configuration pointer taken from it stays valid
        // for every case.
        library_ = new platform::SharedLibrary(PELTIXP_MODULE);
        ASSERT_TRUE(library_->IsLoaded()) << library_->Error();
        // The entry is looked up by its exported name and cast to the function type the server
        // uses to call it.
        auto get = reinterpret_cast<GetCorvaneConfigurationFunction>(library_->Symbol(kGetCorvaneConfigurationName));
        ASSERT_NE(get, nullptr);
        configuration_ = get();
        ASSERT_NE(configuration_, nullptr);
        // A second call must return the same object, so the module hands out one configuration for
        // the process.
        ASSERT_EQ(get(), configuration_);
        database_ = new TestDatabase(folder_->File("corvane.db"));
    }

    // Heap-held statics set in SetUpTestSuite and shared by all cases; none of them is freed.
    static testsupport::TempDir* folder_;
    static platform::SharedLibrary* library_;
    static ICorvaneConfiguration* configuration_;
    static TestDatabase* database_;
};

testsupport::TempDir* LoadedPlugin::folder_ = nullptr;
platform::SharedLibrary* LoadedPlugin::library_ = nullptr;
ICorvaneConfiguration* LoadedPlugin::configuration_ = nullptr;
TestDatabase* LoadedPlugin::database_ = nullptr;

}  // namespace

TEST_F(LoadedPlugin, SettingsKeptFromConstructionAndReadAtEveryCall)
{
    // Name, storage path and AE title match what the script wrote. The AE title is taken at
    // construction, so changing its row leaves the returned value as it was.
    EXPECT_STREQ(configuration_->GetName(), "SQLiteImpl");
    EXPECT_EQ(configuration_->GetStoragePath(), folder_->File("storage"));
    EXPECT_STREQ(configuration_->GetAETitle(), "CORVANE");
    database_->SetConfig("ae_title", "CHANGED");
    EXPECT_STREQ(configuration_->GetAETitle(), "CORVANE");  // kept
    database_->SetConfig("ae_title", "CORVANE");

    const struct {
        const char* value;  // null: absent
        uint16_t port;
    } ports[] = {{"11112", 11112}, {"70000", 4464}, {" 4242x", 4242}};
    for (const auto& p : ports) {
        database_->SetConfig("port", p.value);
        EXPECT_EQ(configuration_->GetPort(), p.port) << p.value;
    }
    // With no port row at all, GetPort throws rather than falling back to a default. The row is
    // put back afterwards for later cases.
    database_->SetConfig("port", nullptr);
    EXPECT_THROW(configuration_->GetPort(), std::exception);
    database_->SetConfig("port", "11112");

    const struct {
        const char* value;  // null: absent
        int seconds;
    } timeouts[] = {{nullptr, 30}, {"", 30}, {"0", 30}, {"-5", 30}, {"abc", 30}, {"45s", 45}, {"7", 7}};
    for (const char* key : {"connection_timeout", "assoc_req_timeout", "dimse_cmd_timeout"}) {
        for (const auto& t : timeouts) {
            database_->SetConfig(key, t.value);
            const int seconds = std::string(key) == "connection_timeout" ? configuration_->GetConnectionTimeout()
                                : std::string(key) == "assoc_req_timeout"
                                    ? configuration_->GetAssociationRequestTimeout()
                                    : configuration_->GetDimseCommandTimeout();
            EXPECT_EQ(seconds, t.seconds) << key << "=" << (t.value ? t.value : "(absent)");
        }
        // The key is removed after its cases, leaving that timeout at its default for the cases
        // that follow.
        database_->SetConfig(key, nullptr);
    }
}

TEST_F(LoadedPlugin, AssociationsCheckedOnlyWhenTheSettingSaysSo)
{
    // 1 and 2 turn the check on, while absent, 0, -1 and abc leave it off and accept any titles.
    // With the check on, the called title must equal the AE title in case and full length, and the
    // calling title must name a known application.
    const struct {
        const char* check;  // "check_ae_titles"; null: absent
        const char* called;
        const char* calling;
        bool accepted;
    } cases[] = {
        {nullptr, "ANYONE", "ANY", true},
        {"0", "ANYONE", "ANY", true},
        {"-1", "ANYONE", "ANY", true},
        {"abc", "ANYONE", "ANY", true},
        {"1", "ANYONE", "ANY", false},
        {"1", "corvane", "ANY", false},   // case counts
        {"1", "CORVANE ", "ANY", false},  // the whole text
        {"1", "", "ANY", false},
        // The right called AE title: the calling one must then be a known application, which PEER is not.
        {"1", "CORVANE", "PEER", false},
        {"2", "CORVANE", "PEER", false},
    };
    // The setting is read on each call, so the one loaded configuration serves every case in turn.
    for (const auto& c : cases) {
        database_->SetConfig("check_ae_titles", c.check);
        EXPECT_EQ(configuration_->AcceptAssociation(c.calling, c.called, "127.0.0.1"), c.accepted)
            << (c.check ? c.check : "(absent)") << " " << c.called << " " << c.calling;
    }
    // With the check on, the AE title is read anew: without it the association cannot be judged.
    database_->SetConfig("ae_title", nullptr);
    EXPECT_THROW(configuration_->AcceptAssociation("PEER", "CORVANE", "127.0.0.1"), std::exception);
    // With the check off again, the missing AE title no longer matters and the association is
    // accepted.
    database_->SetConfig("check_ae_titles", nullptr);
    EXPECT_TRUE(configuration_->AcceptAssociation("PEER", "CORVANE", "127.0.0.1"));
    // The AE title is restored for the later cases.
    database_->SetConfig("ae_title", "CORVANE");
}

TEST_F(LoadedPlugin, LogStreamTakesThePluginsLinesAndNullStopsThem)
{
    std::ostringstream log;
    // Handing over a stream writes a Running line into it at once. The line has a timestamp to the
    // microsecond, a number, and the INFO level, separated by tabs.
    configuration_->SetLogStream(&log);
    static const std::regex running(
        R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6}\t\d+\tINFO\tSQLiteImpl Running\.\n)");
    EXPECT_TRUE(std::regex_match(log.str(), running)) << log.str();

    // Logging off: standard output again, and nothing more from the plug-in, there or here.
    std::ostringstream standardOutput;
    // cout is redirected to catch anything the plug-in prints once its stream is taken away. It is
    // put back before the checks.
    std::streambuf* saved = std::cout.rdbuf(standardOutput.rdbuf());
    configuration_->SetLogStream(nullptr);
    // Both calls could otherwise log. Neither standard output nor the old stream may gain a line
    // from them.
    configuration_->GetPort();
    configuration_->AcceptAssociation("A", "B", "127.0.0.1");
    std::cout.rdbuf(saved);
    EXPECT_EQ(standardOutput.str(), "");
    EXPECT_TRUE(std::regex_match(log.str(), running)) << log.str();
}

TEST_F(LoadedPlugin, OperationsNotKeptYetRefuse)
{
    // Each operation answers with its refusal value: false, null, an empty profile,
    // kMppsSetNoSuchInstance, or 1 from Reserved13.
    EXPECT_FALSE(configuration_->ProcessFile(folder_->File("storage/QWD1.TMP"), "A", "B"));
    EXPECT_EQ(configuration_->Find("A", "1.2.840.10008.5.1.4.1.2.2.1", "STUDY", nullptr), nullptr);
    std::string host = "kept";
    uint16_t port = 7;
    // A refused lookup leaves its out-parameters exactly as the caller set them.
    EXPECT_FALSE(configuration_->GetAEAddress("PEER", host, port));
    EXPECT_EQ(host, "kept");
    EXPECT_EQ(port, 7);
    EXPECT_FALSE(configuration_->OnMppsCreate("1.2.3", folder_->File("storage/m.dcm")));
    EXPECT_EQ(configuration_->OnMppsSet("1.2.3", folder_->File("storage/m.dcm")), kMppsSetNoSuchInstance);
    EXPECT_EQ(configuration_->GetAssociationProfile("A", "B"), "");
    EXPECT_EQ(configuration_->GetAssociationConfiguration(), nullptr);
    EXPECT_EQ(configuration_->Reserved13(), 1);
}

TEST(PluginModule, ExportsNothingButItsEntry)
{
    // Any other symbol could bind to the server's own copy of the toolkit and share its statics.
    const auto symbols = testsupport::Run("nm -D --defined-only " PELTIXP_MODULE " 2>&1");
    ASSERT_EQ(symbols.exitCode, 0) << symbols.output;
    std::istringstream lines(symbols.output);
    std::vector<std::string> names;
    // The name is the text after the line's last space, e.g. '0000abcd T GetCorvaneConfiguration'
    // gives 'GetCorvaneConfiguration'.
    for (std::string line; std::getline(lines, line);)
        names.push_back(line.substr(line.rfind(' ') + 1));
    // Compared as a whole vector, so an extra symbol fails the check just as a missing one does.
    EXPECT_EQ(names, std::vector<std::string>{"GetCorvaneConfiguration"}) << symbols.output;
}

TEST_F(LoadedPlugin, StorageCommitmentThroughTheModule)
{
    const std::string ct = "1.2.840.10008.5.1.4.1.1.2";
    fs::create_directories(folder_->File("storage/s"));
    std::ofstream(folder_->File("storage/s/1.dcm")) << "kept";
    database_->Exec("insert into DICOM_FILES (sop_class_uid, sop_instance_uid, rel_path) values ('" + ct +
                    "', '1.2.3.1', 's/1.dcm');");
    ASSERT_TRUE(configuration_->OnStorageCommitRequest("MODULEPEER", "1.2.3", {{ct, "1.2.3.1"}, {ct, "1.2.3.2"}}));
    SopReferenceList committed;
    SopReferenceList failed;
    // The requester is no known application: its result is read all the same, for its own association.
    ASSERT_TRUE(configuration_->GetStorageCommitResult("1.2.3", committed, failed));
    EXPECT_EQ(committed, (SopReferenceList{{ct, "1.2.3.1"}}));
    EXPECT_EQ(failed, (SopReferenceList{{ct, "1.2.3.2"}}));
    // Recording a failed send after the read leaves the row at status 0 with a retry count of 1.
    configuration_->OnStorageCommitResultSent("1.2.3", false);
    EXPECT_EQ(database_->Rows("select response_status, response_retry_count from STORAGE_COMMIT_REQUEST "
                              "where scm_transaction_uid = '1.2.3'"),
              "0|1");
    // A send recorded without a read before it on its thread changes nothing, and is said.
    std::ostringstream log;
    // The stream catches the ERROR line the plug-in writes, and is detached straight after the
    // call.
    configuration_->SetLogStream(&log);
    configuration_->OnStorageCommitResultSent("1.2.3", true);
    configuration_->SetLogStream(nullptr);
    EXPECT_NE(log.str().find("\tERROR\tStorage Commitment: the sending of a result of 1.2.3 was recorded, but no "
                             "request of it was read for sending on this thread\n"),
              std::string::npos)
        << log.str();
    EXPECT_EQ(database_->Rows("select response_status, response_retry_count from STORAGE_COMMIT_REQUEST "
                              "where scm_transaction_uid = '1.2.3'"),
              "0|1");
    // A result for the known transaction, given as class;instance; text, is taken and sets its
    // status to 1. A result for the unknown transaction 9.9 is refused.
    EXPECT_TRUE(configuration_->OnStorageCommitResult("1.2.3", (ct + ";1.2.3.1;").c_str(), "", 1));
    EXPECT_FALSE(configuration_->OnStorageCommitResult("9.9", "", "", 1));
    EXPECT_EQ(database_->Rows("select response_status from STORAGE_COMMIT_REQUEST where scm_transaction_uid = '1.2.3'"),
              "1");
    // Set to 0, the answer is false. With the row absent, it defaults to true.
    database_->SetConfig("scm_on_same_assoc", "0");
    EXPECT_FALSE(configuration_->SendCommitResultOnSameAssociation());
    database_->SetConfig("scm_on_same_assoc", nullptr);
    EXPECT_TRUE(configuration_->SendCommitResultOnSameAssociation());
}
