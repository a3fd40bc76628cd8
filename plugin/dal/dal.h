#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "plugin/dal/sql_dialect.h"
#include "plugin/dal/sql_statement.h"
#include "server/plugin_api/move_file_record.h"
#include "server/plugin_api/query_definition.h"
#include "server/plugin_api/results_iterator.h"

class DcmAssociationConfiguration;

// Where the storage-location procedure files a received instance. Untouched, it is a refusal.
struct StorageLocation {
    int32_t imageId = 0;
    std::string filePath;
    int32_t status = -1;  // 0: success
};

// One unfinished storage-commitment request, columns 1 to 5 of its row, and the failed sends so far from
// column 6 (0 when the view has no such column).
struct CommitRequest {
    int scmId = 0;
    std::string aeTitle;
    std::string host;  // empty, with port 0, when the requester's address is not known
    int port = 0;      // used as a 16-bit number
    std::string transactionUID;
    int retryCount = 0;
};

// A row of the work queue, filled by position; nothing in the plug-in reads it.
struct WorkQueueTask {
    int field1 = 0;
    int field2 = 0;
    int field3 = 0;
    int field4 = 0;
    int field5 = 0;
    std::string field6;
    int field7 = 0;
    std::string field8;
};

// One element of a key order, filled by position; nothing in the plug-in reads it. The SQLite back end
// puts a number in `mark`, the server-database back end a yes/no flag.
struct KeyOrderElement {
    int number = 0;
    std::string text;
    int mark = 0;
};
typedef std::list<KeyOrderElement> KeyOrderList;

// Letters compared as lower case, every other character by its code.
struct ColumnNameLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
// Column names of a table or view; a look-up finds a column whatever the letter case of either.
typedef std::set<std::string, ColumnNameLess> ColumnNameSet;

// (SOP class UID, SOP instance UID) pairs.
typedef std::list<std::pair<std::string, std::string>> SopReferenceList;
// (SOP class UID, transfer syntax UID) pairs.
typedef std::list<std::pair<std::string, std::string>> ProfileContextList;

// The database gave work up in a conflict with another transaction: a deadlock, or a lock wait that
// timed out. Inside a transaction the whole transaction is to be undone and run again; outside one the
// statement alone was undone. No failure: nothing is reported.
class TransactionConflict : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Work of one thread that takes effect as a whole (DAL::BeginTransaction).
class DalTransaction {
public:
    virtual ~DalTransaction() {}
    // Throws the back end's exception when the work can't take effect; it is then undone.
    virtual void Commit() = 0;
};

// The plug-in's one way to the database. Statements carry their values as bound parameters; the
// back ends never see a value inside the text. Failures throw the back end's exception, derived from
// std::exception.
class DAL {
public:
    virtual ~DAL() {}
    // "SQLiteImpl" or "mssql/mysql".
    virtual const char* GetName() = 0;
    // Every row of a SELECT; the iterator answers HasUnappliedKeys with the flag.
    virtual std::unique_ptr<IResultsIterator> Query(const SqlStatement& sql, IQueryDefinition* definition,
                                                    bool hasUnappliedKeys) = 0;
    // First column of the first row; no row: empty.
    virtual std::string GetString(const SqlStatement& sql) = 0;
    // First column of the first row read leniently; no row: 0.
    virtual int GetInt(const SqlStatement& sql) = 0;
    // The number of rows the statement changed.
    virtual int Execute(const SqlStatement& sql) = 0;
    // Runs an insert; false when a unique key of the table already holds a row of that identity. That
    // answer is no failure: nothing is reported, and the statement alone is undone. A conflict with
    // another transaction throws TransactionConflict. A layer that can't tell a duplicate from another
    // refusal fails for both.
    virtual bool InsertUnlessDuplicate(const SqlStatement& sql)
    {
        Execute(sql);
        return true;
    }
    // As GetString; no row is an error.
    virtual std::string GetRequiredString(const SqlStatement& sql) = 0;
    virtual bool Exists(const SqlStatement& sql) = 0;
    // First column of the first row; no row: a line on the error stream and -1.
    virtual int GetTransactionId(const SqlStatement& sql, const std::string& transactionUID) = 0;
    // Adds the columns of a table or view; the name must be [A-Za-z0-9_]+.
    virtual void GetColumnNames(const std::string& tableName, ColumnNameSet& names) = 0;
    virtual std::string GetRequiredLongString(const SqlStatement& sql) = 0;
    virtual void GetKeyOrderList(KeyOrderList& list, const SqlStatement& sql) = 0;
    // First column of the first row with its terminator; false when there is no row or no room.
    virtual bool CopyString(const SqlStatement& sql, char* buffer, size_t bufferSize) = 0;
    // First column of the first row; no row is an error.
    virtual int GetRequiredInt(const SqlStatement& sql) = 0;
    virtual void GetWorkQueueTask(WorkQueueTask& task, const SqlStatement& sql) = 0;
    virtual void GetStorageLocation(StorageLocation& location, const SqlStatement& sql) = 0;
    // Appends columns 2 and 3 of every row.
    virtual void GetInstancePairs(const SqlStatement& sql, SopReferenceList& pairs) = 0;
    virtual void GetCommitRequests(const SqlStatement& sql, std::list<CommitRequest>& requests) = 0;
    virtual void GetStringList(const SqlStatement& sql, std::list<std::string>& values) = 0;
    // Appends one record per row from its four text columns.
    virtual void GetMoveFileRecords(const SqlStatement& sql, std::list<MoveFileRecord>& records) = 0;
    // First row: host from column 2, port from column 3; no row: false, nothing touched.
    virtual bool GetAEAddress(const SqlStatement& sql, std::string& host, unsigned short& port) = 0;
    virtual bool GetAEStorageRootId(const SqlStatement& sql, unsigned short& rootId) = 0;
    virtual void GetAETitleEntry(const SqlStatement& sql, std::string& host, std::string& aeTitle,
                                 unsigned short& port) = 0;
    virtual bool GetFlag(const SqlStatement& sql) = 0;
    virtual int Close() = 0;
    // At the end of the process, other threads perhaps still at work: ends the database sessions no
    // operation holds now, and each other one when its operation is done; operations that start later
    // fail. Nothing to do for a back end without sessions on a server.
    virtual void CloseConnectionsAtEnd() {}
    // Appends columns 1 and 2 of every row.
    virtual void GetProfileContexts(const SqlStatement& sql, ProfileContextList& contexts) = 0;
    // The association profiles loaded at opening; null when the back end has none. Owned by the back end.
    virtual DcmAssociationConfiguration* GetAssociationConfiguration() = 0;

    // Until the returned transaction ends, this thread's operations run as one transaction on one
    // connection: Commit makes them take effect together, an end without Commit undoes them all.
    // One at a time per thread.
    virtual std::unique_ptr<DalTransaction> BeginTransaction() = 0;
    // The SQL the database speaks. On a MySQL-family server the statements written for SQL Server only
    // take their MySQL form (CALL with session variables read by a following SELECT in the same batch;
    // the back end runs a batch one statement per execution on one connection).
    virtual SqlDialect Dialect() const = 0;
    bool IsMySqlFamily() const { return Dialect() == SqlDialect::MySql; }
};
