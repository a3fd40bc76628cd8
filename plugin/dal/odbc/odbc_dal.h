#pragma once

#include <functional>
#include <memory>
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/dcasccfg.h>

#include "plugin/dal/dal.h"
#include "plugin/dal/odbc/column_name_cache.h"
#include "plugin/dal/odbc/odbc_connection_pool.h"
#include "plugin/dal/odbc/odbc_statement.h"

// The database layer on a server database (SQL Server, MySQL, MariaDB) reached through ODBC with the
// INI file's connection string. Every thread shares it: each operation holds one pooled connection
// from its statement to its last row, so a result being walked never blocks another operation.
// Failures are thrown as DbError; those of the column lists and move files a peer's query or move
// reads are told with the database's reason alone.
class ODBC_DAL : public DAL {
public:
    // Opens a first connection and loads the association profiles; throws DbError.
    ODBC_DAL(const std::string& programPath, const std::string& connectionString,
             odbc::PoolLimits limits = odbc::PoolLimits());
    ~ODBC_DAL() override;
    ODBC_DAL(const ODBC_DAL&) = delete;
    ODBC_DAL& operator=(const ODBC_DAL&) = delete;

    const char* GetName() override;
    std::unique_ptr<IResultsIterator> Query(const SqlStatement& sql, IQueryDefinition* definition,
                                            bool hasUnappliedKeys) override;
    std::string GetString(const SqlStatement& sql) override;
    int GetInt(const SqlStatement& sql) override;
    int Execute(const SqlStatement& sql) override;
    bool InsertUnlessDuplicate(const SqlStatement& sql) override;
    std::string GetRequiredString(const SqlStatement& sql) override;
    bool Exists(const SqlStatement& sql) override;
    int GetTransactionId(const SqlStatement& sql, const std::string& transactionUID) override;
    void GetColumnNames(const std::string& tableName, ColumnNameSet& names) override;
    std::string GetRequiredLongString(const SqlStatement& sql) override;
    void GetKeyOrderList(KeyOrderList& list, const SqlStatement& sql) override;
    bool CopyString(const SqlStatement& sql, char* buffer, size_t bufferSize) override;
    int GetRequiredInt(const SqlStatement& sql) override;
    void GetWorkQueueTask(WorkQueueTask& task, const SqlStatement& sql) override;
    void GetStorageLocation(StorageLocation& location, const SqlStatement& sql) override;
    void GetInstancePairs(const SqlStatement& sql, SopReferenceList& pairs) override;
    void GetCommitRequests(const SqlStatement& sql, std::list<CommitRequest>& requests) override;
    void GetStringList(const SqlStatement& sql, std::list<std::string>& values) override;
    void GetMoveFileRecords(const SqlStatement& sql, std::list<MoveFileRecord>& records) override;
    bool GetAEAddress(const SqlStatement& sql, std::string& host, unsigned short& port) override;
    bool GetAEStorageRootId(const SqlStatement& sql, unsigned short& rootId) override;
    void GetAETitleEntry(const SqlStatement& sql, std::string& host, std::string& aeTitle,
                         unsigned short& port) override;
    bool GetFlag(const SqlStatement& sql) override;
    int Close() override;
    void CloseConnectionsAtEnd() override;
    void GetProfileContexts(const SqlStatement& sql, ProfileContextList& contexts) override;
    DcmAssociationConfiguration* GetAssociationConfiguration() override;
    std::unique_ptr<DalTransaction> BeginTransaction() override;

    // MySQL or MariaDB, as the driver reports the server.
    SqlDialect Dialect() const override { return mySqlFamily_ ? SqlDialect::MySql : SqlDialect::SqlServer; }
    // Connections open now; for tests.
    size_t OpenConnections() const;

private:
    friend class MSSQLResultsIterator;

    // For a view the database lists without columns: throws the reason the database gives for it.
    void ThrowWhenViewUnreadable(const std::string& viewName);
    // Runs a step of answering a peer's query or move. A failure is reported with its statement (event
    // 104) and thrown as std::runtime_error with the database's reason alone: the peer's Error Comment.
    static void TellingPeerTheReason(const std::function<void()>& step);

    // Runs the statement on a pooled connection and hands its first result with columns to `read`.
    // On a MySQL-family server a batch runs one statement per execution on that one connection and
    // `read` sees the last. Logs the "SQL: " line. A statement that can't run throws DbError with
    // openFailureText and the statement's display form; with `duplicate` given, a row refused by a
    // unique key sets it instead and a conflict with another transaction throws TransactionConflict,
    // both unreported.
    void Run(const SqlStatement& sql, const char* openFailureText,
             const std::function<void(odbc::Statement&)>& read, bool* duplicate = nullptr);

    // Reads the association profiles into the configuration.
    void LoadProfiles();

    std::unique_ptr<odbc::ConnectionPool> pool_;
    DcmAssociationConfiguration configuration_;
    bool profilesLoaded_ = false;
    bool mySqlFamily_ = false;
    ColumnNameCache columnNames_;
};
