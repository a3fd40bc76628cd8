#pragma once

#include <string>

struct sqlite3;

namespace plugintest {

// Runs scripts/create-database.sh with `arguments` (already quoted for the shell); returns its exit
// code and puts its output into `output` when given.
int CreateDatabase(const std::string& arguments, std::string* output = nullptr);
// A word quoted for the shell.
std::string ShellWord(const std::string& word);

// A SQLite file opened by the test beside whatever else uses it.
class TestDatabase {
public:
    explicit TestDatabase(const std::string& file);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    // Runs statements; throws std::runtime_error with SQLite's message on failure.
    void Exec(const std::string& sql);
    // The rows of a query, columns joined by "|", rows by "\n"; NULL as "NULL".
    std::string Rows(const std::string& sql);
    // Sets one configuration value of set 1; null removes the key.
    void SetConfig(const std::string& key, const char* value);

private:
    sqlite3* db_;
};

}  // namespace plugintest
