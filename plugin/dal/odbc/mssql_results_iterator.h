#pragma once

#include <memory>

#include "plugin/dal/odbc/find_result.h"
#include "plugin/dal/odbc/odbc_connection_pool.h"
#include "plugin/dal/odbc/odbc_statement.h"
#include "plugin/dal/odbc/result_row.h"
#include "plugin/dal/sql_statement.h"
#include "server/plugin_api/results_iterator.h"

// The rows of a C-FIND statement on the server database, fetched one at a time. The iterator holds a
// pooled connection of its own while it lives, so the sub-queries made for its rows run beside it.
// A statement the database refuses gives an iterator without rows.
class MSSQLResultsIterator : public IResultsIterator {
public:
    MSSQLResultsIterator(const SqlStatement& sql, IQueryDefinition* definition, bool hasUnappliedKeys,
                         odbc::ConnectionPool& pool);
    ~MSSQLResultsIterator() override;
    MSSQLResultsIterator(const MSSQLResultsIterator&) = delete;
    MSSQLResultsIterator& operator=(const MSSQLResultsIterator&) = delete;

    bool IsEnd() override;
    bool MoveNext() override;
    IFindResult* Current() override;
    bool HasUnappliedKeys() override;

private:
    odbc::HRESULT Move();
    // Gives the connection back once the rows are done.
    void Release();

    IQueryDefinition* definition_;
    bool hasUnappliedKeys_;
    odbc::HRESULT lastMove_ = odbc::E_FAIL;
    std::unique_ptr<odbc::ConnectionPool::Lease> lease_;
    std::unique_ptr<odbc::Statement> statement_;
    ResultRow row_;
    std::unique_ptr<FindResult> current_;
};
