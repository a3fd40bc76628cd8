#pragma once

#include <functional>
#include <optional>

#include "plugin/dal/dal.h"
#include "plugin/dal/odbc/odbc_connection_pool.h"

// A transaction of the server-database back end: it keeps one pooled connection for the thread that
// began it, and every operation of that back end on that thread runs there until it ends. Ending
// without a commit rolls back; a connection that can't roll back is closed, never pooled open.
class OdbcTransaction : public DalTransaction {
public:
    // Starts the transaction on the connection; throws odbc::Error.
    OdbcTransaction(const void* owner, odbc::ConnectionPool::Lease lease);
    ~OdbcTransaction() override;
    OdbcTransaction(const OdbcTransaction&) = delete;
    OdbcTransaction& operator=(const OdbcTransaction&) = delete;

    // Throws DbError when the commit fails; the work is then undone.
    void Commit() override;

    // Runs work of the transaction on its connection. When the first work finds the connection dropped
    // while idle, nothing of the transaction has run: it starts again on a new connection from the
    // pool and the work runs there. Throws odbc::Error.
    void Run(odbc::ConnectionPool& pool, const std::function<void(odbc::Connection&)>& work);

    // The calling thread's transaction on that back end, or null.
    static OdbcTransaction* Current(const void* owner);

private:
    void Begin();
    void RunText(const char* sql);

    const void* owner_;
    std::optional<odbc::ConnectionPool::Lease> lease_;
    bool open_ = false;
    bool worked_ = false;
};
