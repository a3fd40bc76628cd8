/*
 * Helpers for running the creation script and for reading and writing its SQLite file directly.
 * TestDatabase owns one connection for its lifetime. Each of its query methods throws
 * std::runtime_error with SQLite's message when it fails; Exec and Rows add the statement.
 */
#include "test_database.h"

#include <sqlite3.h>

#include <stdexcept>

#include "support/test_support.h"

namespace plugintest {

std::string ShellWord(const std::string& word)
{
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

int CreateDatabase(const std::string& arguments, std::string* output)
{
    // 2>&1 puts the script's error messages into the captured output the tests search.
    testsupport::ProcessResult result = testsupport::Run(std::string(CREATE_DATABASE_SCRIPT) + " " + arguments + " 2>&1");
    if (output)
        *output = result.output;
    return result.exitCode;
}

TestDatabase::TestDatabase(const std::string& file) : db_(nullptr)
{
    // Opened without SQLITE_OPEN_CREATE, so a missing file is an error rather than a new empty
    // database.
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // SQLite can return a handle even when opening fails; it carries the message and is closed
        // here. A null handle means no memory was available.
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw std::runtime_error("cannot open " + file + ": " + message);
    }
    // Waits up to five seconds for locks held by another connection to the same file, such as the
    // plug-in's.
    sqlite3_busy_timeout(db_, 5000);
}

TestDatabase::~TestDatabase()
{
    sqlite3_close(db_);
}

void TestDatabase::Exec(const std::string& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error(message + " in: " + sql);
    }
}

std::string TestDatabase::Rows(const std::string& sql)
{
    std::string rows;
    auto onRow = [](void* context, int count, char** values, char**) {
        std::string& out = *static_cast<std::string*>(context);
        if (!out.empty())
            out += "\n";
        for (int i = 0; i < count; ++i)
            out += (i ? "|" : "") + std::string(values[i] ? values[i] : "NULL");
        return 0;
    };
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), onRow, &rows, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error(message + " in: " + sql);
    }
    return rows;
}

void TestDatabase::SetConfig(const std::string& key, const char* value)
{
    sqlite3_stmt* statement = nullptr;
    // Removal has no conf_id condition, so it drops the key from every configuration set, while
    // setting writes only set 1.
    const char* sql = value ? "INSERT OR REPLACE INTO CONFIGURATION (conf_id, confkey, confvalue) VALUES (1, ?1, ?2)"
                            : "DELETE FROM CONFIGURATION WHERE confkey = ?1";
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db_));
    // SQLITE_TRANSIENT makes SQLite copy the text before the call returns.
    sqlite3_bind_text(statement, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    if (value)
        sqlite3_bind_text(statement, 2, value, -1, SQLITE_TRANSIENT);
    const int rc = sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(db_));
}

}  // namespace plugintest
