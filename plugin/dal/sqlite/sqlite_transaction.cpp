/*
 * The constructor runs BEGIN, Commit runs COMMIT, and the destructor runs ROLLBACK while the
 * transaction is still open; lock_ is declared after db_, so it is held before BEGIN runs.
 */
#include "plugin/dal/sqlite/sqlite_transaction.h"

#include <string>

#include "plugin/dal/sqlite/sqlite_error.h"
#include "plugin/dal/sqlite/sqlite_statement_run.h"

SQLiteTransaction::SQLiteTransaction(sqlite3* db) : db_(db), lock_(db)
{
    const int code = RunSqlStatement(db_, "BEGIN", nullptr);
    if (code != SQLITE_OK)
        throw SQLiteError(code, std::string());
    open_ = true;
}

SQLiteTransaction::~SQLiteTransaction()
{
    if (open_)
        RunSqlStatement(db_, "ROLLBACK", nullptr);
}

void SQLiteTransaction::Commit()
{
    const int code = RunSqlStatement(db_, "COMMIT", nullptr);
    if (code != SQLITE_OK)
        throw SQLiteError(code, std::string());
    // A failed COMMIT throws before this line, leaving open_ true, so the destructor then rolls
    // back.
    open_ = false;
}
