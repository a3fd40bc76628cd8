#include "plugin/dal/odbc/odbc_transaction.h"

#include <stdexcept>
#include <string>

#include "plugin/dal/odbc/db_error.h"
#include "plugin/dal/odbc/odbc_error.h"
#include "plugin/dal/odbc/odbc_statement.h"
#include "toolkit/log/logger.h"

namespace {

struct ThreadTransaction {
    const void* owner = nullptr;
    OdbcTransaction* transaction = nullptr;
};

thread_local ThreadTransaction current;

}  // namespace

OdbcTransaction::OdbcTransaction(const void* owner, odbc::ConnectionPool::Lease lease) : owner_(owner)
{
    if (current.transaction)
        throw std::logic_error("a transaction is already open on this thread");
    lease_.emplace(std::move(lease));
    Begin();
    current.owner = owner_;
    current.transaction = this;
}

OdbcTransaction::~OdbcTransaction()
{
    current = ThreadTransaction();
    // No connection when a new one could not be had after the first was found dead.
    if (!lease_)
        return;
    if (open_) {
        try {
            RunText((*lease_)->IsMySqlFamily() ? "ROLLBACK" : "ROLLBACK TRANSACTION");
        } catch (const odbc::Error&) {
            (*lease_)->MarkLost();
        }
    }
    (*lease_)->SetInTransaction(false);
}

void OdbcTransaction::Begin()
{
    odbc::Connection& connection = **lease_;
    if (connection.IsMySqlFamily()) {
        // MySQL-family sessions read committed rows without gap locks (odbc::Connection). With autocommit
        // off the server begins the transaction at its first statement: no round trip of its own.
        TK_LOG_DEBUG("SQL: START TRANSACTION");
        connection.SetAutocommit(false);
    } else {
        RunText("BEGIN TRANSACTION");
    }
    connection.SetInTransaction(true);
    open_ = true;
}

void OdbcTransaction::Commit()
{
    if (!lease_)
        throw DbError(odbc::E_FAIL, "error in performing sql command:COMMIT", "the transaction lost its connection");
    const char* sql = (*lease_)->IsMySqlFamily() ? "COMMIT" : "COMMIT TRANSACTION";
    try {
        RunText(sql);
        open_ = false;
    } catch (const odbc::Error& e) {
        throw DbError(e.Code(), std::string("error in performing sql command:") + sql, e.what());
    }
}

void OdbcTransaction::Run(odbc::ConnectionPool& pool, const std::function<void(odbc::Connection&)>& work)
{
    if (!lease_)
        throw odbc::Error(odbc::E_FAIL, "the transaction lost its connection");
    const bool first = !worked_;
    worked_ = true;
    try {
        work(**lease_);
        return;
    } catch (const odbc::Error& e) {
        if (!first || !e.NeverRan())
            throw;
    }
    // The server dropped the connection while it was idle: it is given back (and closed) and the
    // transaction begins again on a new one.
    open_ = false;
    (*lease_)->SetInTransaction(false);
    lease_.reset();
    lease_.emplace(pool.AcquireNew());
    Begin();
    work(**lease_);
}

OdbcTransaction* OdbcTransaction::Current(const void* owner)
{
    return current.owner == owner ? current.transaction : nullptr;
}

void OdbcTransaction::RunText(const char* sql)
{
    TK_LOG_DEBUG("SQL: " << sql);
    odbc::Statement statement(**lease_);
    statement.Execute(SqlStatement(sql));
}
