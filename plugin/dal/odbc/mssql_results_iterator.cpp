#include "plugin/dal/odbc/mssql_results_iterator.h"

#include "plugin/dal/odbc/odbc_error.h"
#include "plugin/dal/odbc/statement_batch.h"
#include "toolkit/log/logger.h"

MSSQLResultsIterator::MSSQLResultsIterator(const SqlStatement& sql, IQueryDefinition* definition,
                                           bool hasUnappliedKeys, odbc::ConnectionPool& pool)
    : definition_(definition), hasUnappliedKeys_(hasUnappliedKeys)
{
    TK_LOG_DEBUG("Results iterator SQL: " << sql.Display());
    try {
        pool.RunWithReconnect([&](odbc::ConnectionPool::Lease lease) {
            Release();
            lease_.reset(new odbc::ConnectionPool::Lease(std::move(lease)));
            statement_.reset(new odbc::Statement(**lease_));
            try {
                ExecuteBatch(*statement_, sql, (*lease_)->IsMySqlFamily());
            } catch (const odbc::Error&) {
                // A dead connection goes back (and is closed) before the retry takes another.
                Release();
                throw;
            }
        });
        DescribeResultRow(*statement_, row_);
        lastMove_ = Move();
    } catch (const odbc::Error& e) {
        // A refused statement is a query without matches.
        lastMove_ = e.Code();
    }
    if (IsEnd())
        Release();
}

void MSSQLResultsIterator::Release()
{
    // Whatever is left unread goes before the connection is given back.
    statement_.reset();
    lease_.reset();
}

MSSQLResultsIterator::~MSSQLResultsIterator()
{
    current_.reset();
    Release();
}

odbc::HRESULT MSSQLResultsIterator::Move()
{
    odbc::HRESULT result = statement_->Fetch();
    if (result != odbc::S_OK)
        return result;
    try {
        ReadResultRow(*statement_, row_);
    } catch (const odbc::Error& e) {
        return e.Code();
    }
    return odbc::S_OK;
}

bool MSSQLResultsIterator::IsEnd() { return lastMove_ != odbc::S_OK; }

bool MSSQLResultsIterator::MoveNext()
{
    if (!statement_)
        return true;
    lastMove_ = Move();
    if (IsEnd())
        Release();
    return IsEnd();
}

IFindResult* MSSQLResultsIterator::Current()
{
    current_.reset(new FindResult(row_, definition_));
    return current_.get();
}

bool MSSQLResultsIterator::HasUnappliedKeys() { return hasUnappliedKeys_; }
