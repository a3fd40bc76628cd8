#pragma once

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "datagram_listener.h"
#include "private_mariadb.h"
#include "service_events.h"
#include "support/test_support.h"

namespace storingtest {

// The real server with the real plug-in beside it, on a scratch database of the private MariaDB server
// made from the shipped schema (AE title CORVANE, a free port, storage in a folder of its own).
class StoringServer {
public:
    StoringServer();
    ~StoringServer();

    // The same settings in a SQLite file beside the program instead, made by scripts/create-database.sh.
    void UseSqlite();
    // Starts the server; false when it ends or does not listen in time. Without a system log, its socket path
    // leads nowhere and no event arrives.
    bool Start(bool systemLog = true);
    privatedb::ScratchDatabase& Database() { return database_; }
    unsigned short Port() const { return port_; }
    const std::string& Storage() const { return storage_; }
    std::string Output() const;
    // storescu sends the files over one association, or over several at once, each with its share;
    // answers their output.
    std::string Store(const std::vector<std::string>& files, int associations = 1) const;
    // One row per line, columns separated by tabs, NULL as "NULL".
    std::vector<std::string> Query(const std::string& sql) const;
    // Files now in the "rejects" folder.
    std::vector<std::string> Rejects() const;
    // The next event of the plug-in's source; id 0 after the timeout.
    servertest::LoggedEvent NextPluginEvent(int timeoutMs = 5000);
    // The next event of the server's own source; id 0 after the timeout.
    servertest::LoggedEvent NextServerEvent(int timeoutMs = 5000);
    std::string File(const std::string& name) const { return dir_.File(name); }

private:
    testsupport::TempDir dir_;
    privatedb::ScratchDatabase database_;
    std::string storage_;
    unsigned short port_;
    std::unique_ptr<servertest::DatagramListener> log_;
    std::unique_ptr<servertest::ChildProcess> process_;
};

// Runs the SQL on a connection of its own on another thread; returns once `ready`, a query, answers 1
// (or after 30 s, a test failure). The statement runs to its end before the holder is gone.
class Holder {
public:
    Holder(StoringServer& server, const std::string& sql, const std::string& ready);
    ~Holder();

private:
    std::thread thread_;
};

// A `ready` query of Holder: 1 once the statement is running.
std::string Running(const std::string& statement);

// A CT image with the given identity and, when set, a character set and a patient name in its bytes.
void WriteImage(const std::string& path, const testsupport::TestImage& image,
                const std::string& characterSet = std::string());

}  // namespace storingtest
