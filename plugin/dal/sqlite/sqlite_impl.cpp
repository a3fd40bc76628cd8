/*
 * Implements the database layer over one SQLite connection opened in the constructor. Most reads
 * go through CollectRows, which takes the connection lock, runs the statement and buffers every
 * row as texts; the typed getters then pick columns by 1-based position and convert them with
 * StrictInt, LenientInt or OptionalInt. Writes go through Execute or InsertUnlessDuplicate, which
 * read the change count or extended error code under that same lock. Failures throw SQLiteError,
 * where code SQLITE_OK marks the back end's own failures such as a missing row. After a successful
 * Close, operations that go through Connection refuse with SQLITE_MISUSE.
 */
#include "plugin/dal/sqlite/sqlite_impl.h"

#include <dcmtk/ofstd/ofconsol.h>

#include <cstring>

#include "platform/sibling_file.h"
#include "plugin/dal/bound_value_limit.h"
#include "plugin/dal/integer_text.h"
#include "plugin/dal/open_database.h"
#include "plugin/dal/sqlite/sqlite_connection_lock.h"
#include "plugin/dal/sqlite/sqlite_error.h"
#include "plugin/dal/sqlite/sqlite_results_iterator.h"
#include "plugin/dal/sqlite/sqlite_statement_run.h"
#include "plugin/dal/sqlite/sqlite_transaction.h"
#include "plugin/settings/configuration_values.h"
#include "toolkit/log/logger.h"
#include "toolkit/values/person_name.h"

namespace {

// Thrown with SQLITE_OK, so FromSqlite reports it as the back end's own failure.
const char kNoRows[] = "values in database are empty";

// Column n counted from 1, as the statements are written.
const std::string& Column(const std::vector<std::string>& row, size_t n)
{
    // A shared empty text for absent columns, so a short row reads as NULL instead of going out of
    // range: with row {"a","b"}, Column(row, 3) is empty.
    static const std::string none;
    return n >= 1 && n <= row.size() ? row[n - 1] : none;
}

// NULL or an absent column reads as 0; anything else must be a number.
int OptionalInt(const std::string& text)
{
    return text.empty() ? 0 : StrictInt(text);
}

bool HasNoTables(sqlite3* db)
{
    bool none = true;
    // Any row clears the flag; a failing check counts as having tables, so the plain error stays.
    const int code = RunSqlStatement(db, SqlStatement("SELECT 1 FROM sqlite_master WHERE type = 'table' LIMIT 1"),
                                     [&none](sqlite3_stmt*) { none = false; });
    return code == SQLITE_OK && none;
}

// A failed statement. Opening makes a missing file, so a first start before the database was made
// fails here: the message then says what to do after SQLite's own text.
SQLiteError StatementError(sqlite3* db, int code)
{
    // Only the generic SQLITE_ERROR, which a missing table yields, prompts the extra check.
    if (code == SQLITE_ERROR && HasNoTables(db))
        return SQLiteError(code, std::string("The database ") + sqlite3_db_filename(db, "main") +
                                     " has no tables: make it with scripts/create-database.sh");
    return SQLiteError(code, std::string());
}

// person_name_key(name): the name as the rule for names makes it, for exact name keys.
void PersonNameKey(sqlite3_context* context, int, sqlite3_value** arguments)
{
    const unsigned char* text = sqlite3_value_text(arguments[0]);
    // NULL in gives NULL out.
    if (!text) {
        sqlite3_result_null(context);
        return;
    }
    // By its length (asked after the text, which may convert it): a NUL is a character of the name.
    const std::string name(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_value_bytes(arguments[0])));
    const std::string key = WithoutTrailingEmptyComponents(name);
    // SQLITE_TRANSIENT makes SQLite copy the text, since key is destroyed when the function
    // returns.
    sqlite3_result_text(context, key.c_str(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
}

}  // namespace

SQLiteImpl::SQLiteImpl(const std::string& programPath)
{
    const std::string path = platform::SiblingFile(programPath, "db");
    // FULLMUTEX serializes library calls on this one shared connection; CREATE makes an empty file
    // on a first start, which is why StatementError checks for tables.
    const int code = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                     nullptr);
    if (code != SQLITE_OK) {
        // sqlite3_open_v2 may return a handle even when it fails; it is closed so it does not
        // leak.
        sqlite3_close(db_);
        db_ = nullptr;
        throw SQLiteError(code, std::string());
    }
    // Registered as deterministic, so SQLite may use it in expression indexes and reuse its result
    // for equal input.
    const int added = sqlite3_create_function_v2(db_, "person_name_key", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                                 PersonNameKey, nullptr, nullptr, nullptr);
    if (added != SQLITE_OK) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw SQLiteError(added, std::string());
    }
}

SQLiteImpl::~SQLiteImpl()
{
    // Close may already have released the handle and cleared it.
    if (db_)
        sqlite3_close_v2(db_);
}

const char* SQLiteImpl::GetName() { return "SQLiteImpl"; }

sqlite3* SQLiteImpl::Connection() const
{
    // After Close nothing may run; refuse rather than hand the library a dead handle.
    if (!db_)
        throw SQLiteError(SQLITE_MISUSE, std::string());
    return db_;
}

SQLiteImpl::Rows SQLiteImpl::CollectRows(const SqlStatement& sql, Telling telling)
{
    Rows rows;
    sqlite3* db = Connection();
    // The lock spans the run and sqlite3_errmsg, so another thread's call cannot replace the
    // message in between.
    SQLiteConnectionLock lock(db);
    const int code = RunSqlStatement(db, sql, [&rows](sqlite3_stmt* statement) { rows.push_back(RowTexts(statement)); });
    if (code != SQLITE_OK)
        throw telling == Telling::Reason ? SQLiteError(code, sqlite3_errmsg(db)) : StatementError(db, code);
    return rows;
}

size_t SQLiteImpl::QueryFirstValue(const SqlStatement& sql, std::string& first)
{
    const Rows rows = CollectRows(sql);
    // Only column 1 of row 1 is kept: a statement yielding 3 rows gives that value and returns 3.
    first = rows.empty() ? std::string() : Column(rows.front(), 1);
    return rows.size();
}

std::vector<std::string> SQLiteImpl::RequiredFirstRow(const SqlStatement& sql)
{
    Rows rows = CollectRows(sql);
    if (rows.empty())
        throw SQLiteError(SQLITE_OK, kNoRows);
    return std::move(rows.front());
}

std::unique_ptr<IResultsIterator> SQLiteImpl::Query(const SqlStatement& sql, IQueryDefinition* /*definition*/,
                                                    bool hasUnappliedKeys)
{
    // Each row handed out asks this connection's "dicom_log"; the iterator must not outlive it.
    std::unique_ptr<SQLiteResultsIterator> results(new SQLiteResultsIterator(hasUnappliedKeys, [this]() { return IsDicomLogEnabled(*this, conf_id()); }));
    sqlite3* db = Connection();
    SQLiteConnectionLock lock(db);
    // CheckBoundValues gets the connection's placeholder limit; passing -1 to sqlite3_limit only
    // reads it.
    CheckBoundValues(sql, static_cast<size_t>(sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, -1)));
    const int code = RunSqlStatement(db, sql, [&results](sqlite3_stmt* statement) { results->AddRow(statement); });
    // Rows before a failure are no answer: the query fails whole.
    if (code != SQLITE_OK)
        throw SQLiteError(code, sqlite3_errmsg(db));
    return results;
}

std::string SQLiteImpl::GetString(const SqlStatement& sql)
{
    std::string first;
    // No row gives an empty text; two or more rows are an error.
    if (QueryFirstValue(sql, first) > 1)
        throw SQLiteError(SQLITE_OK, "error: more than one row in table.");
    return first;
}

int SQLiteImpl::GetInt(const SqlStatement& sql) { return LenientInt(GetString(sql)); }

int SQLiteImpl::Execute(const SqlStatement& sql)
{
    sqlite3* db = Connection();
    SQLiteConnectionLock lock(db);
    const int code = RunSqlStatement(db, sql, nullptr);
    if (code != SQLITE_OK)
        throw StatementError(db, code);
    // Read under the same lock, so the count belongs to this statement and not to one another
    // thread ran after it.
    return sqlite3_changes(db);
}

bool SQLiteImpl::InsertUnlessDuplicate(const SqlStatement& sql)
{
    sqlite3* db = Connection();
    SQLiteConnectionLock lock(db);
    const int code = RunSqlStatement(db, sql, nullptr);
    if (code == SQLITE_OK)
        return true;
    // The extended code tells a unique or primary-key clash, an expected outcome, from other
    // failures such as NOT NULL, which still throw.
    const int extended = sqlite3_extended_errcode(db);
    if (extended == SQLITE_CONSTRAINT_UNIQUE || extended == SQLITE_CONSTRAINT_PRIMARYKEY)
        return false;
    throw StatementError(db, code);
}

std::string SQLiteImpl::GetRequiredString(const SqlStatement& sql)
{
    std::string first;
    // A row whose first column is NULL still counts and yields an empty text.
    if (QueryFirstValue(sql, first) == 0)
        throw SQLiteError(SQLITE_OK, kNoRows);
    return first;
}

bool SQLiteImpl::Exists(const SqlStatement& sql)
{
    std::string first;
    // True for any row, even one whose first value is NULL.
    return QueryFirstValue(sql, first) > 0;
}

int SQLiteImpl::GetTransactionId(const SqlStatement& sql, const std::string& transactionUID)
{
    std::string first;
    // A missing transaction is written to the locked console error stream and reported as -1
    // rather than thrown.
    if (QueryFirstValue(sql, first) > 0)
        return StrictInt(first);
    std::ostream& err = OFConsole::instance().lockCerr();
    err << "Transaction UID: " << transactionUID << " not found in database." << std::endl;
    OFConsole::instance().unlockCerr();
    return -1;
}

void SQLiteImpl::GetColumnNames(const std::string& tableName, ColumnNameSet& names)
{
    // Anything but a plain name cannot be a table of this database.
    if (!IsSqlName(tableName))
        throw SQLiteError(SQLITE_OK, kNoRows);
    // A view SQLite can't read (a table it names is gone) fails with SQLite's reason.
    const Rows rows = CollectRows(SqlStatement("pragma table_info(").Name(tableName).Sql(")"), Telling::Reason);
    if (rows.empty())
        throw SQLiteError(SQLITE_OK, kNoRows);
    for (const std::vector<std::string>& row : rows)
        names.insert(Column(row, 2));
}

std::string SQLiteImpl::GetRequiredLongString(const SqlStatement& sql) { return GetRequiredString(sql); }

void SQLiteImpl::GetKeyOrderList(KeyOrderList& list, const SqlStatement& sql)
{
    for (const std::vector<std::string>& row : CollectRows(sql)) {
        KeyOrderElement element;
        element.number = StrictInt(Column(row, 1));
        element.mark = StrictInt(Column(row, 2));
        list.push_back(element);
    }
    // Rows are appended to what the list already holds and the check tests the whole list, so a
    // list passed in non-empty never throws here.
    if (list.empty())
        throw SQLiteError(SQLITE_OK, kNoRows);
}

bool SQLiteImpl::CopyString(const SqlStatement& sql, char* buffer, size_t bufferSize)
{
    std::string first;
    // The value must fit with its terminating NUL: with bufferSize 8, a 7-character value is
    // copied, an 8-character one is refused and the buffer left untouched.
    if (QueryFirstValue(sql, first) == 0 || first.size() >= bufferSize)
        return false;
    // Copies size + 1 bytes so the NUL from c_str() comes along.
    std::memcpy(buffer, first.c_str(), first.size() + 1);
    return true;
}

int SQLiteImpl::GetRequiredInt(const SqlStatement& sql)
{
    std::string first;
    if (QueryFirstValue(sql, first) == 0)
        throw SQLiteError(SQLITE_OK, kNoRows);
    return StrictInt(first);
}

void SQLiteImpl::GetWorkQueueTask(WorkQueueTask& task, const SqlStatement& sql)
{
    const std::vector<std::string> row = RequiredFirstRow(sql);
    // Only columns 5, 6 and 8 of the first row are read.
    task.field5 = StrictInt(Column(row, 5));
    task.field6 = Column(row, 6);
    task.field8 = Column(row, 8);
}

// SQLite has no storage-location procedure: the location stays as given, a refusal unless set.
void SQLiteImpl::GetStorageLocation(StorageLocation& /*location*/, const SqlStatement& /*sql*/) {}

void SQLiteImpl::GetInstancePairs(const SqlStatement& sql, SopReferenceList& pairs)
{
    for (const std::vector<std::string>& row : CollectRows(sql))
        pairs.emplace_back(Column(row, 2), Column(row, 3));
}

void SQLiteImpl::GetCommitRequests(const SqlStatement& sql, std::list<CommitRequest>& requests)
{
    for (const std::vector<std::string>& row : CollectRows(sql)) {
        CommitRequest request;
        request.scmId = StrictInt(Column(row, 1));
        request.aeTitle = Column(row, 2);
        request.host = Column(row, 3);
        // A NULL port reads as 0.
        request.port = OptionalInt(Column(row, 4));
        request.transactionUID = Column(row, 5);
        // Beyond the five columns every request view has: a view with something else there still serves.
        request.retryCount = LenientInt(Column(row, 6));
        requests.push_back(std::move(request));
    }
}

void SQLiteImpl::GetStringList(const SqlStatement& sql, std::list<std::string>& values)
{
    for (const std::vector<std::string>& row : CollectRows(sql))
        values.push_back(Column(row, 1));
}

void SQLiteImpl::GetMoveFileRecords(const SqlStatement& sql, std::list<MoveFileRecord>& records)
{
    for (const std::vector<std::string>& row : CollectRows(sql))
        records.push_back({Column(row, 1), Column(row, 2), Column(row, 3), Column(row, 4)});
}

bool SQLiteImpl::GetAEAddress(const SqlStatement& sql, std::string& host, unsigned short& port)
{
    const Rows rows = CollectRows(sql);
    if (rows.empty())
        return false;
    // The port is converted before host is written, so if the conversion throws neither output has
    // changed; the cast wraps, so 65536 becomes 0.
    const unsigned short number = static_cast<unsigned short>(StrictInt(Column(rows.front(), 3)));
    host = Column(rows.front(), 2);
    port = number;
    return true;
}

bool SQLiteImpl::GetAEStorageRootId(const SqlStatement& sql, unsigned short& rootId)
{
    const Rows rows = CollectRows(sql);
    if (rows.empty())
        return false;
    // The cast wraps values beyond 65535, as in GetAEAddress.
    rootId = static_cast<unsigned short>(StrictInt(Column(rows.front(), 2)));
    return true;
}

void SQLiteImpl::GetAETitleEntry(const SqlStatement& sql, std::string& host, std::string& aeTitle,
                                 unsigned short& port)
{
    // Unlike GetAEAddress, a missing row throws instead of returning false.
    const std::vector<std::string> row = RequiredFirstRow(sql);
    aeTitle = Column(row, 1);
    host = Column(row, 2);
    port = static_cast<unsigned short>(StrictInt(Column(row, 3)));
}

bool SQLiteImpl::GetFlag(const SqlStatement& sql)
{
    Rows rows;
    try {
        // Any SQLite failure, such as a missing table, reads as false; only a valid but empty
        // answer throws.
        rows = CollectRows(sql);
    } catch (const SQLiteError&) {
        return false;
    }
    if (rows.empty())
        throw SQLiteError(SQLITE_OK, kNoRows);
    // Only the exact text "1" is true; "true" or "2" read as false.
    return Column(rows.front(), 1) == "1";
}

int SQLiteImpl::Close()
{
    // The handle is cleared only on success, so SQLITE_BUSY from unfinalized statements leaves it
    // open; a second Close passes NULL, which SQLite accepts as a no-op.
    const int code = sqlite3_close(db_);
    if (code == SQLITE_OK)
        db_ = nullptr;
    return code;
}

void SQLiteImpl::GetProfileContexts(const SqlStatement& sql, ProfileContextList& contexts)
{
    for (const std::vector<std::string>& row : CollectRows(sql))
        contexts.emplace_back(Column(row, 1), Column(row, 2));
}

DcmAssociationConfiguration* SQLiteImpl::GetAssociationConfiguration() { return nullptr; }

std::unique_ptr<DalTransaction> SQLiteImpl::BeginTransaction()
{
    return std::unique_ptr<DalTransaction>(new SQLiteTransaction(db_));
}
