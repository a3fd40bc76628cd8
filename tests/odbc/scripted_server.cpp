/*
 * Installs the real program and plug-in module into a temporary folder, on a scratch database made
 * by the project's create-database script. It also writes the ini that points the program at that
 * database's connection string.
 */
#include "scripted_server.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

testsupport::ProcessResult InstallScriptedServer(const privatedb::ScratchDatabase& database,
                                                 const testsupport::TempDir& dir, unsigned short port)
{
    // The script makes the database itself and refuses one that exists.
    std::string output;
    // The result is ignored; the script then creates the database itself.
    privatedb::RunClient("", "DROP DATABASE " + database.Name() + ";", output);
    fs::create_directories(dir.File("storage"));
    testsupport::ProcessResult created = testsupport::Run(
        std::string("MYSQL_PWD='") + PRIVATE_MARIADB_PASSWORD + "' " + PROJECT_SOURCE_DIR +
        "/scripts/create-database.sh mariadb " + database.Name() + " --socket " + PRIVATE_MARIADB_DIR +
        "/mysqld.sock --storage " + dir.File("storage") + " --set ae_title=CORVANE --set port=" + std::to_string(port));
    fs::copy_file(CORVANE_PROGRAM, dir.File("corvane"));
    // Owner read, write and execute, so the copy can be started.
    fs::permissions(dir.File("corvane"), fs::perms::owner_all);
    fs::copy_file(PELTIXP_MODULE, dir.File("PELTIXP.so"));
    std::ofstream(dir.File("corvane.ini")) << "[DB]\nConnectionString=" << database.ConnectionString() << "\n";
    // Returned even when the script failed; the copies are made either way, so callers must check
    // the exit code.
    return created;
}
