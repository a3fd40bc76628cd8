#pragma once

#include <sqlite3.h>

// Holds the connection's own mutex, so that several library calls act as one: a statement and the
// change count it caused, or every step of a statement. The mutex is recursive.
class SQLiteConnectionLock {
public:
    explicit SQLiteConnectionLock(sqlite3* db) : mutex_(sqlite3_db_mutex(db)) { sqlite3_mutex_enter(mutex_); }
    ~SQLiteConnectionLock() { sqlite3_mutex_leave(mutex_); }
    SQLiteConnectionLock(const SQLiteConnectionLock&) = delete;
    SQLiteConnectionLock& operator=(const SQLiteConnectionLock&) = delete;

private:
    sqlite3_mutex* mutex_;
};
