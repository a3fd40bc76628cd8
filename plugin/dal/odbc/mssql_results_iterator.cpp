/*
 * Runs the query once, at construction, and packs every result row into rows_ before the
 * connection goes back to the pool; the iterator then steps through the packed rows. row_ is the
 * fetch buffer while packing and the current row afterwards. Current wraps it with definition_ in
 * a FindResult.
 */
#include "plugin/dal/odbc/mssql_results_iterator.h"

#include "plugin/dal/odbc/db_error.h"
#include "plugin/dal/odbc/odbc_error.h"
#include "plugin/dal/odbc/odbc_statement.h"
#include "plugin/dal/odbc/statement_batch.h"
#include "plugin/dal/resource_shortage.h"
#include "toolkit/log/logger.h"

namespace {

const char kPerformingText[] = "error in performing sql command:";

// Reports the failure (event 104) and throws the error a query answers with.
[[noreturn]] void Fail(const odbc::Error& e, const SqlStatement& sql)
{
    const DbError reported(e.Code(), kPerformingText + sql.Display(), e.what());
    throw std::runtime_error(reported.Reason());
}

}  // namespace

MSSQLResultsIterator::MSSQLResultsIterator(const SqlStatement& sql, IQueryDefinition* definition,
                                           bool hasUnappliedKeys, odbc::ConnectionPool& pool)
    : definition_(definition), hasUnappliedKeys_(hasUnappliedKeys)
{
    TK_LOG_DEBUG("Results iterator SQL: " << sql.Display());
    // Set once any attempt holds a lease. An error before that is a pool failure and surfaces as
    // ResourceShortage; any later error surfaces as a statement failure through Fail.
    bool leased = false;
    try {
        pool.RunWithReconnect([&](odbc::ConnectionPool::Lease lease) {
            leased = true;
            // Emptied at the start of each attempt, so a rerun on a new connection starts with no
            // rows.
            rows_ = PackedRows();
            odbc::Statement statement(*lease);
            ExecuteBatch(statement, sql, lease->IsMySqlFamily());
            DescribeResultRow(statement, row_);
            for (;;) {
                const odbc::HRESULT code = statement.Fetch();
                if (code == odbc::DB_S_ENDOFROWSET)
                    break;
                if (odbc::Failed(code))
                    throw odbc::Error(code, statement.LastDiagnostics());
                ReadResultRow(statement, row_);
                rows_.Append(row_);
            }
        });
    } catch (const odbc::Error& e) {
        if (!leased) {
            const DbError reported(e.Code(), std::string(), e.what());
            throw ResourceShortage(e.what());
        }
        Fail(e, sql);
    }
    // Loads the first packed row. With no rows, atRow_ is false and IsEnd answers true at once.
    atRow_ = rows_.ReadNext(row_);
}

MSSQLResultsIterator::~MSSQLResultsIterator() = default;

bool MSSQLResultsIterator::IsEnd() { return !atRow_; }

bool MSSQLResultsIterator::MoveNext()
{
    if (atRow_)
        atRow_ = rows_.ReadNext(row_);
    // True means the step left no row.
    return IsEnd();
}

IFindResult* MSSQLResultsIterator::Current()
{
    // Each call replaces the previous FindResult, so a pointer from an earlier call is no longer
    // valid.
    current_.reset(new FindResult(row_, definition_));
    return current_.get();
}

bool MSSQLResultsIterator::HasUnappliedKeys() { return hasUnappliedKeys_; }
