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
    odbc::Connection* connection = nullptr;
};

thread_local ThreadTransaction current;

}  // namespace

OdbcTransaction::OdbcTransaction(const void* owner, odbc::ConnectionPool::Lease lease)
    : owner_(owner), lease_(std::move(lease))
{
    if (current.connection)
        throw std::logic_error("a transaction is already open on this thread");
    // MySQL-family sessions read committed rows without gap locks (odbc::Connection).
    Run(lease_->IsMySqlFamily() ? "START TRANSACTION" : "BEGIN TRANSACTION");
    open_ = true;
    current.owner = owner_;
    current.connection = &*lease_;
}

OdbcTransaction::~OdbcTransaction()
{
    current = ThreadTransaction();
    if (!open_)
        return;
    try {
        Run(lease_->IsMySqlFamily() ? "ROLLBACK" : "ROLLBACK TRANSACTION");
    } catch (const odbc::Error&) {
        lease_->MarkLost();
    }
}

void OdbcTransaction::Commit()
{
    const char* sql = lease_->IsMySqlFamily() ? "COMMIT" : "COMMIT TRANSACTION";
    try {
        Run(sql);
        open_ = false;
    } catch (const odbc::Error& e) {
        throw DbError(e.Code(), std::string("error in performing sql command:") + sql, e.what());
    }
}

odbc::Connection* OdbcTransaction::Current(const void* owner)
{
    return current.owner == owner ? current.connection : nullptr;
}

void OdbcTransaction::Run(const char* sql)
{
    TK_LOG_DEBUG("SQL: " << sql);
    odbc::Statement statement(*lease_);
    statement.Execute(SqlStatement(sql));
}
