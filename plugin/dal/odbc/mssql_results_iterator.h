#pragma once

#include <memory>

#include "plugin/dal/odbc/find_result.h"
#include "plugin/dal/odbc/odbc_connection_pool.h"
#include "plugin/dal/odbc/packed_rows.h"
#include "plugin/dal/odbc/result_row.h"
#include "plugin/dal/sql_statement.h"
#include "server/plugin_api/results_iterator.h"

// The rows of a C-FIND statement on the server database. They are all read (packed, PackedRows) before
// the first is offered, so the pooled connection goes back at once and never waits on a peer that reads
// its answers slowly; the sub-queries made for the rows take connections of their own.
// A statement that fails throws std::runtime_error with the database's reason, once DbError has reported
// it (event 104); one that can't get a connection throws ResourceShortage.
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
    IQueryDefinition* definition_;
    bool hasUnappliedKeys_;
    PackedRows rows_;
    bool atRow_ = false;
    ResultRow row_;
    std::unique_ptr<FindResult> current_;
};
