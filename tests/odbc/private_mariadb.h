#pragma once

#include <string>

// The MariaDB server the tests start for themselves (a socket under the build folder, no network).
namespace privatedb {

// DRIVER={MariaDB ODBC driver};SOCKET=...;DATABASE=...;UID=root;PWD={...}
std::string ConnectionString(const std::string& database, const std::string& password = PRIVATE_MARIADB_PASSWORD);

// A database of its own for the running test, dropped at the end.
class ScratchDatabase {
public:
    ScratchDatabase();
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    const std::string& Name() const { return name_; }
    std::string ConnectionString() const { return privatedb::ConnectionString(name_); }
    // Runs SQL (several statements, DELIMITER lines allowed) with the mariadb client; fails the test on error.
    void Run(const std::string& sql) const;
    // Creates every object of the plug-in's schema.
    void LoadSchema() const;

private:
    std::string name_;
};

// Runs the mariadb client on the private server; answers its exit code and output.
int RunClient(const std::string& arguments, const std::string& input, std::string& output);

// The same on another server of the tests, started with the same script and password.
std::string ConnectionStringOn(const std::string& socket, const std::string& database,
                               const std::string& password = PRIVATE_MARIADB_PASSWORD);
int RunClientOn(const std::string& socket, const std::string& arguments, const std::string& input,
                std::string& output);

}  // namespace privatedb
