#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "plugin/dal/dal.h"

// The database layer on the SQLite file beside the program. One connection, shared by every thread:
// the library runs serialized, and each operation holds the connection's lock from its statement to
// its last library call.
class SQLiteImpl : public DAL {
public:
    // Opens (creating when missing) the ".db" file beside the program; throws SQLiteError.
    explicit SQLiteImpl(const std::string& programPath);
    ~SQLiteImpl() override;
    SQLiteImpl(const SQLiteImpl&) = delete;
    SQLiteImpl& operator=(const SQLiteImpl&) = delete;

    const char* GetName() override;
    SqlDialect Dialect() const override { return SqlDialect::SQLite; }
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
    void GetProfileContexts(const SqlStatement& sql, ProfileContextList& contexts) override;
    DcmAssociationConfiguration* GetAssociationConfiguration() override;
    std::unique_ptr<DalTransaction> BeginTransaction() override;

private:
    typedef std::vector<std::vector<std::string>> Rows;

    // The open connection; SQLiteError once closed.
    sqlite3* Connection() const;
    // Every row of the statement, NULL as the empty text; a failure throws SQLiteError, with SQLite's
    // message about it when `telling` is Reason.
    enum class Telling { Code, Reason };
    Rows CollectRows(const SqlStatement& sql, Telling telling = Telling::Code);
    // The number of rows and the first column of the first row (empty without a row).
    size_t QueryFirstValue(const SqlStatement& sql, std::string& first);
    // The first row, or SQLiteError "values in database are empty".
    std::vector<std::string> RequiredFirstRow(const SqlStatement& sql);

    sqlite3* db_ = nullptr;
};
