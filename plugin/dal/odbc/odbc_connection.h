#pragma once

#include <string>

#include "plugin/dal/odbc/odbc_environment.h"
#include "plugin/dal/odbc/odbc_handle.h"
#include "plugin/dal/odbc/prepared_statement_cache.h"

namespace odbc {

// One open session with the database, made from a connection string without prompting.
// On servers of the MySQL family every session counts matched rows, speaks utf8mb4 and takes
// backslashes in string literals as plain characters.
class Connection {
public:
    // Throws odbc::Error when the driver can't be loaded or the server refuses.
    Connection(const Environment& environment, const std::string& connectionString);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    SQLHDBC Get() const { return handle_.Get(); }
    // The database product as the driver reports it, e.g. "MariaDB", "MySQL", "Microsoft SQL Server".
    const std::string& DbmsName() const { return dbmsName_; }
    bool IsMySqlFamily() const { return mySqlFamily_; }

    // A call on this connection found the server gone: it is closed, never reused.
    void MarkLost() { lost_ = true; }
    bool Lost() const { return lost_; }

    // MySQL family: work of a transaction runs with autocommit off, so the server begins the transaction
    // with its first statement and no "START TRANSACTION" round trip is needed. The session stays so
    // between transactions; a statement outside one turns autocommit on again first (Statement).
    // Throws odbc::Error, NeverRan() when the server was gone.
    void SetAutocommit(bool on);
    bool Autocommit() const { return autocommit_; }
    // Set while a transaction holds the connection.
    void SetInTransaction(bool inTransaction) { inTransaction_ = inTransaction; }
    bool InTransaction() const { return inTransaction_; }

    // Statements kept prepared on this connection; null where each statement is sent whole (servers
    // outside the MySQL family).
    PreparedStatementCache* PreparedStatements() { return mySqlFamily_ ? &prepared_ : nullptr; }

private:
    void Open(const std::string& connectionString);
    void Disconnect();
    void PrepareMySqlSession();

    Handle handle_;
    bool connected_ = false;
    bool lost_ = false;
    bool autocommit_ = true;
    bool inTransaction_ = false;
    bool mySqlFamily_ = false;
    std::string dbmsName_;
    PreparedStatementCache prepared_;
};

// True for the products that speak the MySQL dialect.
bool IsMySqlFamilyName(const std::string& dbmsName);

}  // namespace odbc
