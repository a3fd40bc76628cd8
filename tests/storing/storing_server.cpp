/*
 * Runs the real server program as a child process against a scratch MariaDB database and a storage
 * folder of its own, then drives it with storescu and reads the results back through the database
 * client, the storage folder and a datagram log listener. The constructor seeds the database with
 * a storage root and a claimed port, and places the program, the module and an ini pointing at the
 * database in the scratch folder. UseSqlite, when used, has to run before Start, because it
 * replaces that ini. NextPluginEvent and NextServerEvent dereference the listener that only Start
 * creates. Holder and Running let a test keep a statement busy on another connection while the
 * server works.
 */
#include "storing_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

namespace storingtest {

namespace fs = std::filesystem;

// storage_ can use dir_ here because dir_ is declared first in the class. FreePort also keeps the
// port's lock file locked for the rest of the test process.
StoringServer::StoringServer() : storage_(dir_.File("storage")), port_(testsupport::FreePort())
{
    fs::create_directories(storage_);
    database_.LoadSchema();
    // Root 1 is the scratch folder, and storage_root_id 1 in configuration set 1 points at it. The
    // path and the port are pasted into the SQL text as they are.
    database_.Run("INSERT INTO STORAGE_ROOTS (root_dir_id, local_path) VALUES (1, '" + storage_ + "');"
                  "INSERT INTO CONFIGURATION (conf_id, confkey, confvalue) VALUES (1, 'ae_title', 'CORVANE'),"
                  " (1, 'port', '" + std::to_string(port_) + "'), (1, 'dicom_log', '0'), (1, 'storage_root_id', '1');");
    fs::copy_file(CORVANE_PROGRAM, dir_.File("corvane"));
    // owner_all gives the copy read, write and execute rights for its owner, so it can be started
    // as a child.
    fs::permissions(dir_.File("corvane"), fs::perms::owner_all);
    fs::copy_file(PELTIXP_MODULE, dir_.File("PELTIXP.so"));
    std::ofstream(dir_.File("corvane.ini")) << "[DB]\nConnectionString=" << database_.ConnectionString() << "\n";
}

// The child is ended in the destructor body, while its folder, database and log listener still
// exist.
StoringServer::~StoringServer() { process_.reset(); }

void StoringServer::UseSqlite()
{
    // The MariaDB ini is removed, and the script writes corvane.db into the same folder with the
    // same storage folder and port. A nonzero exit ends the test with the script's output.
    fs::remove(dir_.File("corvane.ini"));
    const testsupport::ProcessResult made =
        testsupport::Run(std::string(CREATE_DATABASE_SCRIPT) + " sqlite " + dir_.File("corvane.db") + " --storage " +
                         storage_ + " --set port=" + std::to_string(port_));
    ASSERT_EQ(0, made.exitCode) << made.output;
}

bool StoringServer::Start(bool systemLog)
{
    // A new listener is created on each Start. With systemLog false, the socket variable names
    // dir/no-log, which nothing listens on, so NextEvent only times out, with id 0.
    log_ = std::make_unique<servertest::DatagramListener>(dir_.File("log"));
    const std::string logPath = systemLog ? log_->Path() : dir_.File("no-log");
    process_ = std::make_unique<servertest::ChildProcess>(
        std::vector<std::string>{dir_.File("corvane"), "-r"},
        std::map<std::string, std::string>{{"CORVANE_SYSLOG_SOCKET", logPath}, {"PATH", "/usr/bin:/bin"}},
        dir_.File("stdout"), dir_.File("stderr"));
    // Waits up to 30000 ms for this pid to hold a listening socket on port_. It gives up early
    // once the child has become a zombie.
    return testsupport::AwaitListens(process_->Pid(), port_, 30000);
}

std::string StoringServer::Output() const
{
    // All of stdout comes first, then all of stderr; the two are not interleaved.
    return servertest::ReadFile(dir_.File("stdout")) + servertest::ReadFile(dir_.File("stderr"));
}

std::string StoringServer::Store(const std::vector<std::string>& files, int associations) const
{
    std::string command;
    // File i goes to list i % associations. For example, 5 files over 2 associations gives list 0
    // files 0, 2 and 4, and list 1 files 1 and 3. Each list runs in the background with "&", and
    // the final "wait" joins them. With 0 associations the command is just "wait" and nothing is
    // sent.
    for (int a = 0; a < associations; ++a) {
        const std::string list = dir_.File("files" + std::to_string(a) + ".txt");
        std::ofstream out(list);
        for (size_t i = a; i < files.size(); i += associations)
            out << files[i] << "\n";
        command += "xargs -a " + list + " env TCP_NODELAY=1 " + STORESCU + " --no-halt -aec CORVANE 127.0.0.1 " +
                   std::to_string(port_) + " & ";
    }
    return testsupport::Run(command + "wait").output;
}

std::vector<std::string> StoringServer::Query(const std::string& sql) const
{
    std::string output;
    // A failing client exit is recorded but does not stop the test; the output is still split into
    // rows. --batch and --skip-column-names leave no heading line.
    EXPECT_EQ(0, privatedb::RunClient("--batch --skip-column-names " + database_.Name(), sql, output)) << output;
    std::vector<std::string> rows;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        rows.push_back(line);
    return rows;
}

std::vector<std::string> StoringServer::Rejects() const
{
    std::vector<std::string> files;
    std::error_code error;
    // The error_code overload makes a missing rejects folder give an empty list instead of
    // throwing. Sorting keeps the order stable for comparisons.
    for (const auto& entry : fs::directory_iterator(storage_ + "/rejects", error))
        files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

servertest::LoggedEvent StoringServer::NextPluginEvent(int timeoutMs)
{
    for (;;) {
        servertest::LoggedEvent event = servertest::NextEvent(*log_, timeoutMs);
        // Events from the other source are dropped and the wait starts again, so one call can last
        // longer than timeoutMs while other events keep arriving.
        if (event.id == 0 || event.identifier == "QW-DICOM-DB-PLUGIN")
            return event;
    }
}

servertest::LoggedEvent StoringServer::NextServerEvent(int timeoutMs)
{
    for (;;) {
        servertest::LoggedEvent event = servertest::NextEvent(*log_, timeoutMs);
        if (event.id == 0 || event.identifier != "QW-DICOM-DB-PLUGIN")
            return event;
    }
}

void WriteImage(const std::string& path, const testsupport::TestImage& image, const std::string& characterSet)
{
    ASSERT_TRUE(testsupport::WriteTestImage(path, image));
    // An empty character set leaves the file exactly as WriteTestImage wrote it. Otherwise the
    // file is reloaded, the character set is set, the name is put again after it, and the file is
    // saved in its original transfer syntax.
    if (characterSet.empty())
        return;
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(path.c_str()).good());
    file.getDataset()->putAndInsertString(DCM_SpecificCharacterSet, characterSet.c_str());
    file.getDataset()->putAndInsertString(DCM_PatientName, image.patientName.c_str());
    ASSERT_TRUE(file.saveFile(path.c_str(), file.getDataset()->getOriginalXfer()).good());
}

// The thread holds server by reference and sql by copy. Its Query blocks until the statement ends.
Holder::Holder(StoringServer& server, const std::string& sql, const std::string& ready)
    : thread_([&server, sql] { server.Query(sql); })
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls every 20 ms. After 30 s it records a failure and returns anyway, so the test goes on.
    while (server.Query(ready) != std::vector<std::string>{"1"}) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "never ready: " << ready;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Waits for the statement to finish, so the server must outlive every Holder made on it.
Holder::~Holder() { thread_.join(); }

std::string Running(const std::string& statement)
{
    // INFO must equal the statement text exactly as the database shows it. The statement is pasted
    // between single quotes, so a quote inside it would end the literal.
    return "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO = '" + statement + "'";
}

}  // namespace storingtest
