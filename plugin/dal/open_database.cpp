#include "plugin/dal/open_database.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "platform/ini_file.h"
#include "platform/process_end.h"
#include "platform/program_path.h"
#include "platform/sibling_file.h"
#include "plugin/dal/sqlite/sqlite_impl.h"

namespace {

std::mutex openMutex;
std::atomic<DAL*> openDatabase{nullptr};
std::atomic<int> openConfId{0};
std::atomic<int> openConflictRetrySeconds{DatabaseChoice::kDefaultConflictRetrySeconds};

void CloseConnectionsAtEnd()
{
    if (DAL* open = openDatabase.load())
        open->CloseConnectionsAtEnd();
}

}  // namespace

std::string DatabaseProgramPath()
{
    const char* path = std::getenv("CORVANE_PROGRAM_PATH");
    return path && *path ? std::string(path) : platform::ProgramPath();
}

DatabaseChoice ReadDatabaseChoice(const std::string& programPath)
{
    const platform::IniFile ini(platform::SiblingFile(programPath, "ini"));
    DatabaseChoice choice;
    choice.confId = ini.GetInt("DB", "conf_id", 0);
    // Read whole: a cut connection string can silently lose options such as encryption.
    choice.connectionString = ini.GetString("DB", "ConnectionString", std::string());
    choice.maxConnections = ini.GetInt("DB", "MaxConnections", 0);
    choice.conflictRetrySeconds =
        ini.GetInt("DB", "ConflictRetrySeconds", DatabaseChoice::kDefaultConflictRetrySeconds);
    if (choice.conflictRetrySeconds < 0)
        choice.conflictRetrySeconds = DatabaseChoice::kDefaultConflictRetrySeconds;
    return choice;
}

std::unique_ptr<DAL> OpenBackEnd(const std::string& programPath, const DatabaseChoice& choice)
{
    if (!choice.connectionString.empty())
        return CreateOdbcBackEnd(programPath, choice);
    return std::unique_ptr<DAL>(new SQLiteImpl(programPath));
}

DAL* OpenDatabase()
{
    // Threads other than the first may reach the database before the open finished.
    std::lock_guard<std::mutex> lock(openMutex);
    if (DAL* open = openDatabase.load())
        return open;
    const std::string program = DatabaseProgramPath();
    if (program.empty())
        throw std::runtime_error("error in GetModuleFileName");
    const DatabaseChoice choice = ReadDatabaseChoice(program);
    std::unique_ptr<DAL> dal = OpenBackEnd(program, choice);
    openConfId.store(choice.confId);
    openConflictRetrySeconds.store(choice.conflictRetrySeconds);
    // Kept to the very end of the process: any thread may still be using it. Its sessions end with the
    // process, so that the database server sees them closed rather than cut.
    DAL* opened = dal.release();
    openDatabase.store(opened);
    platform::AtProcessEnd(CloseConnectionsAtEnd);
    return opened;
}

DAL& Database()
{
    DAL* open = openDatabase.load();
    return open ? *open : *OpenDatabase();
}

int conf_id() { return openConfId.load(); }

std::chrono::milliseconds ConflictRetryBound() { return std::chrono::seconds(openConflictRetrySeconds.load()); }
