/*
 * Implements the data layer's calls over one ODBC connection pool. Most calls run one SqlStatement
 * through Run, which uses the thread's open transaction when there is one and otherwise a pooled
 * connection with one reconnect retry, and which turns driver errors into DbError. Each call's
 * lambda sorts the first fetch with FetchFirst and walks later rows with FetchNext or ForEachRow.
 * The lambda itself decides whether a warning, no row or a failure throws, yields a default or is
 * ignored. Query instead returns an MSSQLResultsIterator that reads every row before returning.
 */
#include "plugin/dal/odbc/odbc_dal.h"

#include <cstring>
#include <iostream>
#include <stdexcept>

#include "plugin/dal/integer_text.h"
#include "plugin/dal/odbc/connection_string.h"
#include "plugin/dal/odbc/db_error.h"
#include "plugin/dal/bound_value_limit.h"
#include "plugin/dal/odbc/mssql_results_iterator.h"
#include "plugin/dal/odbc/odbc_error.h"
#include "plugin/dal/odbc/odbc_transaction.h"
#include "plugin/dal/odbc/statement_batch.h"
#include "toolkit/log/logger.h"

using odbc::HRESULT;

namespace {

// These prefixes are joined to sql.Display() to form the text of a DbError; which prefix a call
// uses only changes that text.
const char kPerformingText[] = "error in performing sql command:";
const char kNoResultsText[] = "error no results from sql command:";
const char kFirstResultText[] = "error in getting the first result (CCommand.MoveFirst). sql command:";
const char kNoResultsFromQueryText[] = "error no results from query: ";

// Warning covers any code that is not S_OK, not the end of the rowset and not a failure.
enum class Fetched { Row, NoRow, Warning, Failure };

// diagnostics is filled only for the Warning and Failure outcomes.
struct FirstFetch {
    Fetched outcome;
    HRESULT code;
    std::string diagnostics;
};

FirstFetch FetchFirst(odbc::Statement& statement)
{
    HRESULT code = statement.Fetch();
    if (code == odbc::S_OK)
        return {Fetched::Row, code, std::string()};
    if (code == odbc::DB_S_ENDOFROWSET)
        return {Fetched::NoRow, code, std::string()};
    if (odbc::Failed(code))
        return {Fetched::Failure, code, statement.LastDiagnostics()};
    return {Fetched::Warning, code, statement.LastDiagnostics()};
}

// Rows after the first: a row or a warning goes on; the end or a failure ends the list quietly.
bool FetchNext(odbc::Statement& statement)
{
    HRESULT code = statement.Fetch();
    return code != odbc::DB_S_ENDOFROWSET && !odbc::Failed(code);
}

// Every row of a list: a failing first fetch throws with the text, no row reads nothing, and after the
// first row anything but a further row ends the list quietly. A warning counts as a row.
void ForEachRow(odbc::Statement& statement, const std::string& failureText, const std::function<void()>& read)
{
    FirstFetch first = FetchFirst(statement);
    if (first.outcome == Fetched::Failure)
        throw DbError(first.code, failureText, first.diagnostics);
    if (first.outcome == Fetched::NoRow)
        return;
    do {
        read();
    } while (FetchNext(statement));
}

// Ordinals count from 1, as in ODBC. The result of ReadText is not looked at.
std::string Text(odbc::Statement& statement, int ordinal)
{
    std::string value;
    statement.ReadText(ordinal, value);
    return value;
}

// Wider integers keep their low 32 bits.
int32_t Int32(odbc::Statement& statement, int ordinal)
{
    int64_t value = 0;
    statement.ReadInteger(ordinal, value);
    // The value goes through uint32_t so that the upper bits are dropped: 4294967297 (2^32 + 1)
    // gives 1, and 4294967295 gives -1. ReadInteger's result is ignored, and value starts at 0.
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// Keeps the low 16 bits, as a port needs: 65616 (65536 + 80) gives 80, and -1 gives 65535.
unsigned short Low16(int32_t value) { return static_cast<unsigned short>(static_cast<uint32_t>(value) & 0xFFFFu); }

}  // namespace

ODBC_DAL::ODBC_DAL(const std::string& programPath, const std::string& connectionString, odbc::PoolLimits limits)
{
    // The connection string appears in the log and in error text only with its password masked.
    std::string shown = MaskPassword(connectionString);
    TK_LOG_DEBUG("Initializing ODBC Data Layer [" << programPath << "] Connection String: [" << shown << "]");
    try {
        // Making the pool opens no connection. The first Acquire opens one to learn the server's
        // dialect, and the end of the lease at the close of this block hands it back idle for the
        // first call.
        pool_.reset(new odbc::ConnectionPool(connectionString, limits));
        odbc::ConnectionPool::Lease first = pool_->Acquire();
        mySqlFamily_ = first->IsMySqlFamily();
    } catch (const odbc::Error& e) {
        throw DbError(e.Code(), "Failed at Opening from Initialization string. connection string=" + shown, e.what());
    }
    LoadProfiles();
}

ODBC_DAL::~ODBC_DAL() {}

// read runs on the statement right after ExecuteBatch, while the connection is still held.
// duplicate is given only by inserts: a duplicate-key error then sets it and returns quietly. Any
// other odbc::Error becomes DbError built from openFailureText and the statement.
void ODBC_DAL::Run(const SqlStatement& sql, const char* openFailureText,
                   const std::function<void(odbc::Statement&)>& read, bool* duplicate)
{
    TK_LOG_DEBUG("SQL: " << sql.Display());
    try {
        // Inside this thread's transaction, on its connection.
        if (OdbcTransaction* transaction = OdbcTransaction::Current(this)) {
            try {
                transaction->Run(*pool_, [&](odbc::Connection& connection) {
                    odbc::Statement statement(connection);
                    ExecuteBatch(statement, sql, connection.IsMySqlFamily());
                    read(statement);
                });
            } catch (const odbc::Error& e) {
                // Inside a transaction, a conflict becomes TransactionConflict whether or not
                // duplicate was given. Any other odbc::Error is rethrown to the handler below.
                if (e.Conflict())
                    throw TransactionConflict(e.what());
                throw;
            }
            return;
        }
        // Outside a transaction, RunWithReconnect reruns the whole lambda (statement and read)
        // once if the first attempt never ran on the server.
        pool_->RunWithReconnect([&](odbc::ConnectionPool::Lease lease) {
            odbc::Statement statement(*lease);
            ExecuteBatch(statement, sql, lease->IsMySqlFamily());
            read(statement);
        });
    } catch (const odbc::Error& e) {
        if (duplicate && e.DuplicateKey()) {
            *duplicate = true;
            return;
        }
        // An insert that meets other senders' rows (their triggers' study and series rows too) may run
        // again after a conflict; nothing of it stays.
        if (duplicate && e.Conflict())
            throw TransactionConflict(e.what());
        throw DbError(e.Code(), openFailureText + sql.Display(), e.what());
    }
}

// Answers 0 once Close has dropped the pool.
size_t ODBC_DAL::OpenConnections() const { return pool_ ? pool_->OpenCount() : 0; }

const char* ODBC_DAL::GetName() { return "mssql/mysql"; }

std::unique_ptr<IResultsIterator> ODBC_DAL::Query(const SqlStatement& sql, IQueryDefinition* definition,
                                                  bool hasUnappliedKeys)
{
    // Bound values are checked against the dialect's limit before any connection is taken. The
    // iterator then runs the statement and reads every row in its constructor.
    CheckBoundValues(sql, MaxBoundValues(Dialect()));
    return std::unique_ptr<IResultsIterator>(new MSSQLResultsIterator(sql, definition, hasUnappliedKeys, *pool_));
}

std::string ODBC_DAL::GetString(const SqlStatement& sql)
{
    std::string value;
    Run(sql, kPerformingText, [&](odbc::Statement& statement) {
        // A warning on the first fetch throws like a failure; no row leaves the string empty.
        FirstFetch first = FetchFirst(statement);
        if (first.outcome == Fetched::Row)
            value = Text(statement, 1);
        else if (first.outcome != Fetched::NoRow)
            throw DbError(first.code, kFirstResultText + sql.Display(), first.diagnostics);
    });
    return value;
}

int ODBC_DAL::GetInt(const SqlStatement& sql)
{
    int value = 0;
    Run(sql, kPerformingText, [&](odbc::Statement& statement) {
        // No row answers 0, the same as a row holding 0.
        FirstFetch first = FetchFirst(statement);
        if (first.outcome == Fetched::Row)
            value = Int32(statement, 1);
        else if (first.outcome != Fetched::NoRow)
            throw DbError(first.code, kFirstResultText + sql.Display(), first.diagnostics);
    });
    return value;
}

int ODBC_DAL::Execute(const SqlStatement& sql)
{
    long count = -1;
    // The long is narrowed to int. On MySQL-family servers the count is of matched rows, as the
    // connection asks its driver for.
    Run(sql, kPerformingText, [&](odbc::Statement& statement) { count = statement.RowCount(); });
    return static_cast<int>(count);
}

bool ODBC_DAL::InsertUnlessDuplicate(const SqlStatement& sql)
{
    bool duplicate = false;
    // Nothing is read. The answer is false only when Run met a duplicate-key error.
    Run(sql, kPerformingText, [](odbc::Statement&) {}, &duplicate);
    return !duplicate;
}

std::string ODBC_DAL::GetRequiredString(const SqlStatement& sql)
{
    std::string value;
    Run(sql, kPerformingText, [&](odbc::Statement& statement) {
        FirstFetch first = FetchFirst(statement);
        // Anything but a row, a warning included, throws with kNoResultsFromQueryText.
        if (first.outcome != Fetched::Row)
            throw DbError(first.code, kNoResultsFromQueryText + sql.Display(), first.diagnostics);
        value = Text(statement, 1);
    });
    return value;
}

bool ODBC_DAL::Exists(const SqlStatement& sql)
{
    bool exists = false;
    Run(sql, kPerformingText, [&](odbc::Statement& statement) {
        // True only for an S_OK first fetch; a warning throws.
        FirstFetch first = FetchFirst(statement);
        if (first.outcome == Fetched::Row)
            exists = true;
        else if (first.outcome != Fetched::NoRow)
            throw DbError(first.code, kPerformingText + sql.Display(), first.diagnostics);
    });
    return exists;
}

int ODBC_DAL::GetTransactionId(const SqlStatement& sql, const std::string& transactionUID)
{
    int value = -1;
    Run(sql, kPerformingText, [&](odbc::Statement& statement) {
        // Only a row gives an id. No row leaves -1 and writes the UID to stderr instead of
        // throwing, and a warning throws.
        FirstFetch first = FetchFirst(statement);
        if (first.outcome == Fetched::Row)
            value = Int32(statement, 1);
        else if (first.outcome == Fetched::NoRow)
            std::cerr << "Transaction UID: " << transactionUID << " not found in database." << std::endl;
        else
            throw DbError(first.code, kPerformingText + sql.Display(), first.diagnostics);
    });
    return value;
}

void ODBC_DAL::GetColumnNames(const std::string& tableName, ColumnNameSet& names)
{
    // Only a plain name can be a table or view of ours; anything else lists no columns.
    if (!IsSqlName(tableName) || columnNames_.Find(tableName, names))
        return;
    // upper() returns every listed column name in upper case.
    SqlStatement sql("SELECT upper(COLUMN_NAME) FROM INFORMATION_SCHEMA.Columns where TABLE_NAME = ");
    sql.Text(tableName);
    // A MySQL-family server lists every database's tables: only the current one counts.
    if (mySqlFamily_)
        sql.Sql(" AND TABLE_SCHEMA = DATABASE()");
    // Any DbError thrown in this step, from the listing or from ThrowWhenViewUnreadable, leaves as
    // std::runtime_error carrying its reason.
    TellingPeerTheReason([&] {
        Run(sql, "error in performing sql command: ", [&](odbc::Statement& statement) {
            FirstFetch first = FetchFirst(statement);
            if (first.outcome == Fetched::Failure)
                throw DbError(first.code, "error no results from sql command: " + sql.Display(), first.diagnostics);
            // A warning lists nothing here.
            if (first.outcome != Fetched::Row)
                return;
            do {
                names.insert(Text(statement, 1));
            } while (FetchNext(statement));
        });
        // An empty list may come from a view over a dropped table. Only then does the probe throw;
        // otherwise the empty set is cached below.
        if (names.empty())
            ThrowWhenViewUnreadable(tableName);
    });
    // Reached only when nothing threw, so a failed listing is never cached.
    columnNames_.Keep(tableName, names);
}

void ODBC_DAL::TellingPeerTheReason(const std::function<void()>& step)
{
    // Only DbError is converted; odbc::Error and every other exception leave unchanged.
    try {
        step();
    } catch (const DbError& e) {
        throw std::runtime_error(e.Reason());
    }
}

void ODBC_DAL::ThrowWhenViewUnreadable(const std::string& viewName)
{
    // A MySQL-family server lists no columns for a view whose table is gone, and says why only to a
    // statement that reads the view.
    SqlStatement listed("SELECT TABLE_NAME FROM INFORMATION_SCHEMA.VIEWS where TABLE_NAME = ");
    listed.Text(viewName);
    if (mySqlFamily_)
        listed.Sql(" AND TABLE_SCHEMA = DATABASE()");
    std::string name;
    // Any first-fetch outcome but a row, a failure included, leaves name empty and ends the probe.
    Run(listed, kPerformingText, [&](odbc::Statement& statement) {
        if (FetchFirst(statement).outcome == Fetched::Row)
            name = Text(statement, 1);
    });
    if (name.empty())
        return;
    // WHERE 1 = 0 matches no rows, so the iterator's constructor throws only when the server
    // refuses to read the view, and then with the server's reason. The iterator is dropped at
    // once.
    Query(SqlStatement("SELECT * FROM ").Name(name).Sql(" WHERE 1 = 0"), nullptr, false);
}

std::string ODBC_DAL::GetRequiredLongString(const SqlStatement& sql)
{
    std::string value;
    Run(sql, kPerformingText, [&](odbc::Statement& statement) {
        FirstFetch first = FetchFirst(statement);
        if (first.outcome != Fetched::Row)
            throw DbError(first.code, kNoResultsText + sql.Display(), first.diagnostics);
        value = Text(statement, 1);
    });
    return value;
}

void ODBC_DAL::GetKeyOrderList(KeyOrderList& list, const SqlStatement& sql)
{
    Run(sql, kPerformingText, [&](odbc::Statement& statement) {
        // No row adds nothing. list is appended to and never cleared.
        ForEachRow(statement, kNoResultsText + sql.Display(), [&] {
            KeyOrderElement element;
            element.number = Int32(statement, 1);
            // Any nonzero mark becomes 1: 5 gives 1 and 0 gives 0.
            element.mark = Int32(statement, 2) != 0 ? 1 : 0;
            list.push_back(element);
        });
    });
}

bool ODBC_DAL::CopyString(const SqlStatement& sql, char* buffer, size_t bufferSize)
{
    bool copied = false;
    Run(sql, kPerformingText, [&](odbc::Statement& statement) {
        FirstFetch first = FetchFirst(statement);
        if (first.outcome == Fetched::NoRow)
            return;
        if (first.outcome != Fetched::Row)
            throw DbError(first.code, kPerformingText + sql.Display(), first.diagnostics);
        std::string value = Text(statement, 1);
        // The value must fit with its terminator. "abc" needs bufferSize 4; with 3, the buffer is
        // left untouched and the answer is false.
        if (value.size() + 1 > bufferSize)
            return;
        std::memcpy(buffer, value.c_str(), value.size() + 1);
        copied = true;
    });
    return copied;
}

int ODBC_DAL::GetRequiredInt(const SqlStatement& sql)
{
    int value = 0;
    Run(sql, kPerformingText, [&](odbc::Statement& statement) {
        FirstFetch first = FetchFirst(statement);
        if (first.outcome == Fetched::NoRow)
            throw DbError(odbc::DB_S_ENDOFROWSET, "");
        if (first.outcome != Fetched::Row)
            throw DbError(first.code, kPerformingText + sql.Display(), first.diagnostics);
        value = Int32(statement, 1);
    });
    return value;
}

void ODBC_DAL::GetWorkQueueTask(WorkQueueTask& task, const SqlStatement& sql)
{
    Run(sql, kPerformingText, [&](odbc::Statement& statement) {
        FirstFetch first = FetchFirst(statement);
        if (first.outcome == Fetched::Failure)
            throw DbError(first.code, "error no results from sql command: " + sql.Display(), first.diagnostics);
        // Fields are reset only after a failure has been ruled out, so a failing fetch leaves the
        // task as it was. A warning reads the row like S_OK, and columns 3 and 4 are never read.
        task.field1 = task.field2 = task.field5 = task.field7 = 0;
        task.field6.clear();
        task.field8.clear();
        if (first.outcome == Fetched::NoRow)
            return;
        task.field1 = Int32(statement, 1);
        task.field2 = Int32(statement, 2);
        task.field5 = Int32(statement, 5);
        task.field6 = Text(statement, 6);
        task.field7 = Int32(statement, 7);
        task.field8 = Text(statement, 8);
    });
}

void ODBC_DAL::GetStorageLocation(StorageLocation& location, const SqlStatement& sql)
{
    Run(sql, kPerformingText, [&](odbc::Statement& statement) {
        FirstFetch first = FetchFirst(statement);
        if (first.outcome == Fetched::Failure)
            throw DbError(first.code, "error no results from sql command: " + sql.Display(), first.diagnostics);
        if (first.outcome == Fetched::NoRow) {
            // No answer is no place: a refusal, never a success with an empty path.
            location.imageId = 0;
            location.filePath.clear();
            location.status = -1;
            return;
        }
        // A warning on the first fetch reads the row just as S_OK does.
        location.imageId = Int32(statement, 1);
        location.filePath = Text(statement, 2);
        int64_t status = 0;
        // A NULL status is no answer either.
        location.status = statement.ReadInteger(3, status) ? static_cast<int32_t>(static_cast<uint32_t>(status)) : -1;
    });
}

void ODBC_DAL::GetInstancePairs(const SqlStatement& sql, SopReferenceList& pairs)
{
    Run(sql, kPerformingText, [&](odbc::Statement& statement) {
        // Column 1 is skipped, and a row with either UID empty adds no pair.
        ForEachRow(statement, kPerformingText + sql.Display(), [&] {
            std::string sopClass = Text(statement, 2);
            std::string sopInstance = Text(statement, 3);
            if (!sopClass.empty() && !sopInstance.empty())
                pairs.emplace_back(sopClass, sopInstance);
        });
    });
}

void ODBC_DAL::GetCommitRequests(const SqlStatement& sql, std::list<CommitRequest>& requests)
{
    Run(sql, kPerformingText, [&](odbc::Statement& statement) {
        ForEachRow(statement, kPerformingText + sql.Display(), [&] {
            CommitRequest request;
            request.scmId = Int32(statement, 1);
            // A row with scmId 0 is skipped without its other columns being read; returning here
            // ends only that row.
            if (request.scmId == 0)
                return;
            request.aeTitle = Text(statement, 2);
            request.host = Text(statement, 3);
            request.port = Int32(statement, 4);
            request.transactionUID = Text(statement, 5);
            // Beyond the five columns every request view has: a view with something else there still serves.
            if (statement.ColumnCount() >= 6)
                request.retryCount = LenientInt(Text(statement, 6));
            requests.push_back(request);
        });
    });
}

void ODBC_DAL::GetStringList(const SqlStatement& sql, std::list<std::string>& values)
{
    Run(sql, kPerformingText, [&](odbc::Statement& statement) {
        FirstFetch first = FetchFirst(statement);
        // A warning on the first fetch lists nothing, while a warning on a later fetch still
        // counts as a row.
        if (first.outcome == Fetched::Failure)
            throw DbError(first.code, kNoResultsText + sql.Display(), first.diagnostics);
        if (first.outcome != Fetched::Row)
            return;
        do {
            values.push_back(Text(statement, 1));
        } while (FetchNext(statement));
    });
}

void ODBC_DAL::GetMoveFileRecords(const SqlStatement& sql, std::list<MoveFileRecord>& records)
{
    TellingPeerTheReason([&] {
        Run(sql, kPerformingText, [&](odbc::Statement& statement) {
            ForEachRow(statement, kPerformingText + sql.Display(), [&] {
                MoveFileRecord record;
                record.filePath = Text(statement, 1);
                record.sopClassUID = Text(statement, 2);
                record.sopInstanceUID = Text(statement, 3);
                record.transferSyntaxUID = Text(statement, 4);
                records.push_back(record);
            });
        });
    });
}

bool ODBC_DAL::GetAEAddress(const SqlStatement& sql, std::string& host, unsigned short& port)
{
    bool found = false;
    Run(sql, kPerformingText, [&](odbc::Statement& statement) {
        // No row, a warning and a failing fetch all answer false and leave host and port
        // untouched.
        if (FetchFirst(statement).outcome != Fetched::Row)
            return;
        // Both columns are read into locals before either output changes, so host and port are set
        // together.
        std::string rowHost = Text(statement, 2);
        int32_t rowPort = Int32(statement, 3);
        host = rowHost;
        port = Low16(rowPort);
        found = true;
    });
    return found;
}

bool ODBC_DAL::GetAEStorageRootId(const SqlStatement& sql, unsigned short& rootId)
{
    bool found = false;
    Run(sql, kPerformingText, [&](odbc::Statement& statement) {
        // Only column 2 is read; rootId keeps its old value when there is no row.
        if (FetchFirst(statement).outcome != Fetched::Row)
            return;
        rootId = Low16(Int32(statement, 2));
        found = true;
    });
    return found;
}

void ODBC_DAL::GetAETitleEntry(const SqlStatement& sql, std::string& host, std::string& aeTitle, unsigned short& port)
{
    Run(sql, kPerformingText, [&](odbc::Statement& statement) {
        FirstFetch first = FetchFirst(statement);
        if (first.outcome == Fetched::Failure)
            throw DbError(first.code, kNoResultsText + sql.Display(), first.diagnostics);
        // Outputs are cleared only once the fetch did not fail, so a failure leaves them as they
        // were. A warning reads the row like S_OK.
        host.clear();
        aeTitle.clear();
        port = 0;
        if (first.outcome == Fetched::NoRow)
            return;
        aeTitle = Text(statement, 1);
        host = Text(statement, 2);
        port = Low16(Int32(statement, 3));
    });
}

bool ODBC_DAL::GetFlag(const SqlStatement& sql)
{
    TK_LOG_DEBUG("SQL: " << sql.Display());
    // Answers false for any failure and reports none.
    try {
        // Unlike Run, this consults no transaction and makes no DbError: any odbc::Error,
        // including one from the retry, answers false.
        return pool_->RunWithReconnect([&](odbc::ConnectionPool::Lease lease) {
            odbc::Statement statement(*lease);
            ExecuteBatch(statement, sql, lease->IsMySqlFamily());
            if (FetchFirst(statement).outcome != Fetched::Row)
                return false;
            std::string value = Text(statement, 1);
            // An empty value counts as true, and only text starting with '0' is false: "1" and
            // "yes" give true, while "0" and "00" give false.
            return value.empty() || value[0] != '0';
        });
    } catch (const odbc::Error&) {
        return false;
    }
}

int ODBC_DAL::Close()
{
    // Destroying the pool stops its closer thread and closes its idle connections.
    pool_.reset();
    return 0;
}

void ODBC_DAL::CloseConnectionsAtEnd()
{
    // Shut keeps the pool object for threads still at work; from then on, asking it for a
    // connection fails.
    if (pool_)
        pool_->Shut();
}

void ODBC_DAL::GetProfileContexts(const SqlStatement& sql, ProfileContextList& contexts)
{
    Run(sql, kPerformingText, [&](odbc::Statement& statement) {
        FirstFetch first = FetchFirst(statement);
        if (first.outcome == Fetched::Failure)
            throw DbError(first.code, kPerformingText + sql.Display(), first.diagnostics);
        if (first.outcome == Fetched::NoRow) {
            // No row prints the end-of-rowset code to stdout and adds nothing. contexts is
            // appended to.
            std::cout << odbc::FormatHResult(odbc::DB_S_ENDOFROWSET) << std::endl;
            return;
        }
        do {
            // Column 1 is read in its own statement so that it comes before column 2, whatever
            // order the compiler evaluates arguments in.
            std::string sopClass = Text(statement, 1);
            contexts.emplace_back(sopClass, Text(statement, 2));
        } while (FetchNext(statement));
    });
}

DcmAssociationConfiguration* ODBC_DAL::GetAssociationConfiguration()
{
    // Null until the profiles have been loaded.
    return profilesLoaded_ ? &configuration_ : nullptr;
}

std::unique_ptr<DalTransaction> ODBC_DAL::BeginTransaction()
{
    try {
        return pool_->RunWithReconnect([&](odbc::ConnectionPool::Lease lease) {
            // The lease moves into the transaction, which holds the connection until it ends. If
            // building the transaction meets a connection that never ran anything, it is built
            // once more on a new one.
            return std::unique_ptr<DalTransaction>(new OdbcTransaction(this, std::move(lease)));
        });
    } catch (const odbc::Error& e) {
        // The failure text names the begin statement for the dialect found when the layer was
        // made.
        throw DbError(e.Code(), kPerformingText + std::string(mySqlFamily_ ? "START TRANSACTION" : "BEGIN TRANSACTION"),
                      e.what());
    }
}
