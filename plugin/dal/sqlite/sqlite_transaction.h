#pragma once

#include <sqlite3.h>

#include "plugin/dal/dal.h"
#include "plugin/dal/sqlite/sqlite_connection_lock.h"

// A transaction on the one SQLite connection. It holds the connection's lock from its start to its end,
// so no other thread's statement falls inside it; the lock is recursive, so the thread's own operations
// go on. Ending without a commit rolls back.
class SQLiteTransaction : public DalTransaction {
public:
    // Starts the transaction; throws SQLiteError.
    explicit SQLiteTransaction(sqlite3* db);
    ~SQLiteTransaction() override;
    SQLiteTransaction(const SQLiteTransaction&) = delete;
    SQLiteTransaction& operator=(const SQLiteTransaction&) = delete;

    void Commit() override;

private:
    sqlite3* db_;
    SQLiteConnectionLock lock_;
    bool open_ = false;
};
