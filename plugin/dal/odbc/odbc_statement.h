#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugin/dal/odbc/odbc_connection.h"
#include "plugin/dal/odbc/odbc_handle.h"
#include "plugin/dal/odbc/odbc_result.h"
#include "plugin/dal/odbc/prepared_statement_cache.h"
#include "plugin/dal/sql_statement.h"
#include "server/plugin_api/date_time_records.h"

namespace odbc {

// A result column as the driver describes it.
struct ColumnDescription {
    std::string name;
    SQLSMALLINT sqlType = 0;
    bool isUnsigned = false;
};

// One statement run on a connection, its values bound as parameters. Rows are fetched one at a time
// and their columns read by ordinal, in increasing order. Whatever is left unread when the statement
// ends is read out, so the connection is free for the next statement. Where the connection keeps
// prepared statements, a text is prepared there once and executed again with each run's values.
class Statement {
public:
    explicit Statement(Connection& connection);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Runs the statement and stands before the first row of its first result that has columns; the
    // column-less results before it (row counts of a batch or a procedure) are passed over.
    // Throws odbc::Error; NeverRan() when this object's first run found the connection gone.
    void Execute(const SqlStatement& sql);

    // Rows the statement changed as the driver reports them; -1 when it reports none.
    long RowCount() const { return rowCount_; }
    // Columns of the current result; 0 when the statement gave no rows at all.
    int ColumnCount() const { return columnCount_; }
    ColumnDescription Describe(int ordinal);

    // S_OK for a row, DB_S_ENDOFROWSET after the last, a warning code for a row with remarks, a failure
    // code (its text in LastDiagnostics) for an error.
    HRESULT Fetch();
    const std::string& LastDiagnostics() const { return lastDiagnostics_; }

    // Values of the fetched row. Each answers false for NULL (the value is then left cleared) and throws
    // odbc::Error when the driver can't deliver the column in that form.
    bool ReadText(int ordinal, std::string& value);
    bool ReadInteger(int ordinal, int64_t& value);
    bool ReadUnsigned(int ordinal, uint64_t& value);
    bool ReadDouble(int ordinal, double& value);
    bool ReadDate(int ordinal, DBDATE& value);
    bool ReadTime(int ordinal, DBTIME& value);
    bool ReadTimestamp(int ordinal, DBTIMESTAMP& value);

    // Reads out every row and result still pending.
    void Finish();

private:
    [[noreturn]] void Fail(SQLRETURN rc);
    [[noreturn]] void FailOn(SQLHANDLE handle, SQLRETURN rc);
    SQLHANDLE Prepared(const std::string& text);
    void BindParameters(const SqlStatement& sql);
    bool ReadFixed(int ordinal, SQLSMALLINT cType, void* buffer, SQLLEN size);
    void Release();

    Connection& connection_;
    PreparedStatementCache* cache_;
    std::unique_ptr<Handle> direct_;  // for texts sent whole
    PreparedStatementCache::Entry* entry_ = nullptr;  // the cached statement of the current run
    SQLHANDLE handle_ = SQL_NULL_HANDLE;  // the current run's handle
    int runs_ = 0;
    std::vector<SQLLEN> indicators_;
    std::vector<std::array<char, 16>> outputs_;
    long rowCount_ = -1;
    int columnCount_ = 0;
    bool open_ = false;
    std::string lastDiagnostics_;
};

}  // namespace odbc
