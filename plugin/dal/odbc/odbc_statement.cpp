/*
 * Runs one SqlStatement at a time on a Connection and reads the current row column by column. With
 * the connection's prepared-statement cache, Execute takes a prepared handle from it and gives it
 * back on Release; without a cache it reuses one direct handle. Execute binds the values, runs the
 * text and skips results that have no columns, keeping the first row count. Finish drains what is
 * left and closes the cursor, and Execute and the destructor call it first. Every failed call
 * reads the diagnostics, marks the connection lost when they say so, and throws odbc::Error.
 */
#include "plugin/dal/odbc/odbc_statement.h"

#include <cstring>

#include <sqlext.h>

#include "plugin/dal/odbc/odbc_diagnostics.h"
#include "plugin/dal/odbc/odbc_error.h"

namespace odbc {

// A null cache puts every Execute on the single direct handle.
Statement::Statement(Connection& connection) : connection_(connection), cache_(connection.PreparedStatements()) {}

Statement::~Statement()
{
    try {
        // Finish runs before Release so the cursor is closed and the bindings reset before the
        // handle goes back to the cache.
        Finish();
    } catch (...) {
        // Finish marks a lost connection; nothing else to do on the way out.
    }
    Release();
}

void Statement::Fail(SQLRETURN rc) { FailOn(handle_, rc); }

void Statement::FailOn(SQLHANDLE handle, SQLRETURN rc)
{
    Diagnostics diagnostics = ReadDiagnostics(SQL_HANDLE_STMT, handle);
    if (diagnostics.connectionLost)
        connection_.MarkLost();
    // True only if this object has finished no Execute and the server was gone before the call.
    // After an earlier run, work may already have taken effect.
    const bool neverRan = runs_ == 0 && diagnostics.serverGone;
    // A prepared statement whose run failed is prepared anew next time.
    if (entry_ && handle == entry_->handle->Get()) {
        cache_->Remove(entry_);
        entry_ = nullptr;
        handle_ = SQL_NULL_HANDLE;
    }
    throw Error(ToResult(rc), diagnostics.text, diagnostics.connectionLost, neverRan, diagnostics.duplicateKey,
                diagnostics.conflict);
}

void Statement::Release()
{
    if (entry_)
        cache_->GiveBack(entry_);
    entry_ = nullptr;
    handle_ = SQL_NULL_HANDLE;
}

SQLHANDLE Statement::Prepared(const std::string& text)
{
    // A hit hands back an already prepared handle and skips SQLPrepare.
    entry_ = cache_->Take(text);
    if (entry_)
        return entry_->handle->Get();
    std::unique_ptr<Handle> handle(new Handle(SQL_HANDLE_STMT, connection_.Get()));
    SQLRETURN rc = SQLPrepare(handle->Get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())), SQL_NTS);
    if (!SQL_SUCCEEDED(rc))
        FailOn(handle->Get(), rc);
    // The cache takes ownership of the new handle, and entry_ holds it until Release or FailOn.
    entry_ = cache_->Add(text, std::move(handle));
    return entry_->handle->Get();
}

void Statement::BindParameters(const SqlStatement& sql)
{
    const std::vector<SqlValue>& values = sql.Values();
    // The indicators and output buffers are members because the driver reads them at SQLExecute,
    // after this function returns; they are sized before any binding.
    indicators_.assign(values.size(), 0);
    outputs_.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        const SqlValue& value = values[i];
        // ODBC numbers parameters from 1.
        SQLUSMALLINT number = static_cast<SQLUSMALLINT>(i + 1);
        SQLLEN& indicator = indicators_[i];
        SQLRETURN rc;
        switch (value.kind) {
        case SqlValue::Kind::Text: {
            indicator = static_cast<SQLLEN>(value.text.size());
            // An empty string is bound with size 1 and length 0, so it goes as an empty string,
            // not NULL. Text of 12 bytes goes as VARCHAR(12); text of 5000 bytes goes as
            // LONGVARCHAR.
            SQLULEN size = value.text.empty() ? 1 : value.text.size();
            rc = SQLBindParameter(handle_, number, SQL_PARAM_INPUT, SQL_C_CHAR,
                                  size > 4000 ? SQL_LONGVARCHAR : SQL_VARCHAR, size, 0,
                                  const_cast<char*>(value.text.data()), indicator, &indicator);
            break;
        }
        case SqlValue::Kind::Integer:
            // Every integer goes as 64 bits; the indicator keeps the 0 from the assign, so the
            // value is sent.
            rc = SQLBindParameter(handle_, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0,
                                  const_cast<int64_t*>(&value.integer), 0, &indicator);
            break;
        case SqlValue::Kind::Real:
            rc = SQLBindParameter(handle_, number, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0,
                                  const_cast<double*>(&value.real), 0, &indicator);
            break;
        case SqlValue::Kind::Output:
            // The value comes back as the first result; the buffer only takes the driver's copy.
            indicator = 0;
            rc = SQLBindParameter(handle_, number, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, outputs_[i].size(), 0,
                                  outputs_[i].data(), static_cast<SQLLEN>(outputs_[i].size()), &indicator);
            break;
        case SqlValue::Kind::Null:
        default:
            // NULL is carried by the indicator alone, with no buffer.
            indicator = SQL_NULL_DATA;
            rc = SQLBindParameter(handle_, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0,
                                  &indicator);
            break;
        }
        if (!SQL_SUCCEEDED(rc))
            Fail(rc);
    }
}

void Statement::Execute(const SqlStatement& sql)
{
    // The previous result is closed and any cached handle returned before a new one is taken.
    Finish();
    Release();
    // Outside a transaction every statement takes effect on its own.
    if (!connection_.InTransaction() && !connection_.Autocommit()) {
        try {
            connection_.SetAutocommit(true);
        } catch (const Error& e) {
            // The switch comes before this statement reaches the server, so NeverRan holds if this
            // object has run nothing.
            throw Error(e.Code(), e.what(), e.ConnectionLost(), runs_ == 0 && e.NeverRan());
        }
    }
    SQLRETURN rc;
    if (cache_) {
        handle_ = Prepared(sql.Text());
        BindParameters(sql);
        rc = SQLExecute(handle_);
    } else {
        // Allocated once on the first Execute, then reused by each later one.
        if (!direct_)
            direct_.reset(new Handle(SQL_HANDLE_STMT, connection_.Get()));
        handle_ = direct_->Get();
        BindParameters(sql);
        rc = SQLExecDirect(handle_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.Text().c_str())), SQL_NTS);
    }
    // SQL_NO_DATA here, such as an UPDATE that matched no rows, counts as success.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
        Fail(rc);
    // Counted only after a successful run, which FailOn's never-ran test relies on.
    ++runs_;
    open_ = true;
    rowCount_ = -1;
    // Steps past results without columns and keeps only the first row count. For "UPDATE …; SELECT
    // …" it stops on the SELECT, with rowCount_ from the UPDATE.
    for (;;) {
        SQLSMALLINT columns = 0;
        rc = SQLNumResultCols(handle_, &columns);
        if (!SQL_SUCCEEDED(rc))
            Fail(rc);
        columnCount_ = columns;
        if (columns > 0)
            break;
        if (rowCount_ < 0) {
            SQLLEN count = -1;
            if (SQL_SUCCEEDED(SQLRowCount(handle_, &count)))
                rowCount_ = static_cast<long>(count);
        }
        rc = SQLMoreResults(handle_);
        // No result had columns, so columnCount_ stays 0 and Fetch reports the end at once.
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc))
            Fail(rc);
    }
}

ColumnDescription Statement::Describe(int ordinal)
{
    ColumnDescription description;
    SQLCHAR name[256] = {0};
    SQLSMALLINT nameLength = 0, decimals = 0, nullable = 0;
    SQLULEN size = 0;
    // A name longer than the buffer is cut to fit and passes as a success with info.
    SQLRETURN rc = SQLDescribeCol(handle_, static_cast<SQLUSMALLINT>(ordinal), name, sizeof name, &nameLength,
                                  &description.sqlType, &size, &decimals, &nullable);
    if (!SQL_SUCCEEDED(rc))
        Fail(rc);
    description.name = reinterpret_cast<const char*>(name);
    SQLLEN isUnsigned = SQL_FALSE;
    // If the driver can't answer this attribute, isUnsigned keeps its default.
    if (SQL_SUCCEEDED(SQLColAttribute(handle_, static_cast<SQLUSMALLINT>(ordinal), SQL_DESC_UNSIGNED, nullptr,
                                      0, nullptr, &isUnsigned)))
        description.isUnsigned = isUnsigned == SQL_TRUE;
    return description;
}

HRESULT Statement::Fetch()
{
    // Cleared on each call so LastDiagnostics speaks only of this fetch.
    lastDiagnostics_.clear();
    if (columnCount_ == 0)
        return DB_S_ENDOFROWSET;
    SQLRETURN rc = SQLFetch(handle_);
    // A success with info, such as a cut value, maps to DB_S_ERRORSOCCURRED, which is not Failed.
    // Its text, like that of a failure, is kept for the caller.
    if (rc == SQL_SUCCESS || rc == SQL_NO_DATA)
        return ToResult(rc);
    Diagnostics diagnostics = ReadDiagnostics(SQL_HANDLE_STMT, handle_);
    if (diagnostics.connectionLost)
        connection_.MarkLost();
    lastDiagnostics_ = diagnostics.text;
    return ToResult(rc);
}

// Reads in 4096-byte parts. A 10000-byte value comes as 4095, then 4095, then 1810 bytes. Returns
// false with an empty value for NULL.
bool Statement::ReadText(int ordinal, std::string& value)
{
    value.clear();
    char buffer[4096];
    for (;;) {
        SQLLEN indicator = 0;
        SQLRETURN rc = SQLGetData(handle_, static_cast<SQLUSMALLINT>(ordinal), SQL_C_CHAR, buffer, sizeof buffer,
                                  &indicator);
        if (rc == SQL_NO_DATA)
            return true;
        if (!SQL_SUCCEEDED(rc))
            Fail(rc);
        if (indicator == SQL_NULL_DATA)
            return false;
        // A part that didn't fit fills the buffer but for its terminator; the rest comes with the next call.
        if (rc == SQL_SUCCESS_WITH_INFO && (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof buffer))) {
            value.append(buffer, sizeof buffer - 1);
            continue;
        }
        value.append(buffer, static_cast<size_t>(indicator));
        return true;
    }
}

bool Statement::ReadFixed(int ordinal, SQLSMALLINT cType, void* buffer, SQLLEN size)
{
    SQLLEN indicator = 0;
    SQLRETURN rc = SQLGetData(handle_, static_cast<SQLUSMALLINT>(ordinal), cType, buffer, size, &indicator);
    if (!SQL_SUCCEEDED(rc))
        Fail(rc);
    // False for NULL; the typed readers below then zero the value.
    return indicator != SQL_NULL_DATA;
}

bool Statement::ReadInteger(int ordinal, int64_t& value)
{
    // A NULL column reads as 0 with false.
    value = 0;
    if (ReadFixed(ordinal, SQL_C_SBIGINT, &value, sizeof value))
        return true;
    value = 0;
    return false;
}

bool Statement::ReadUnsigned(int ordinal, uint64_t& value)
{
    value = 0;
    if (ReadFixed(ordinal, SQL_C_UBIGINT, &value, sizeof value))
        return true;
    value = 0;
    return false;
}

bool Statement::ReadDouble(int ordinal, double& value)
{
    value = 0;
    if (ReadFixed(ordinal, SQL_C_DOUBLE, &value, sizeof value))
        return true;
    value = 0;
    return false;
}

bool Statement::ReadDate(int ordinal, DBDATE& value)
{
    SQL_DATE_STRUCT date = {};
    value = DBDATE{};
    if (!ReadFixed(ordinal, SQL_C_TYPE_DATE, &date, sizeof date))
        return false;
    // The ODBC date is copied field by field; NULL gives a zeroed DBDATE.
    value.year = date.year;
    value.month = date.month;
    value.day = date.day;
    return true;
}

bool Statement::ReadTime(int ordinal, DBTIME& value)
{
    SQL_TIME_STRUCT time = {};
    value = DBTIME{};
    if (!ReadFixed(ordinal, SQL_C_TYPE_TIME, &time, sizeof time))
        return false;
    value.hour = time.hour;
    value.minute = time.minute;
    value.second = time.second;
    return true;
}

bool Statement::ReadTimestamp(int ordinal, DBTIMESTAMP& value)
{
    SQL_TIMESTAMP_STRUCT stamp = {};
    value = DBTIMESTAMP{};
    if (!ReadFixed(ordinal, SQL_C_TYPE_TIMESTAMP, &stamp, sizeof stamp))
        return false;
    value.year = stamp.year;
    value.month = stamp.month;
    value.day = stamp.day;
    value.hour = stamp.hour;
    value.minute = stamp.minute;
    value.second = stamp.second;
    // The fraction is copied unscaled, in ODBC's billionths of a second.
    value.fraction = stamp.fraction;
    return true;
}

void Statement::Finish()
{
    if (!open_)
        return;
    // Cleared first, so a second Finish, such as the destructor's after Execute's, does nothing.
    open_ = false;
    // With no columns, a later Fetch returns the end without touching the closed cursor.
    columnCount_ = 0;
    // Each call drops what is left of the current result; a MySQL-family connection takes no other
    // statement until the last result of a CALL is read.
    for (;;) {
        SQLRETURN rc = SQLMoreResults(handle_);
        if (rc == SQL_NO_DATA)
            break;
        // A failure ends the draining without a throw; only a lost connection is recorded.
        if (!SQL_SUCCEEDED(rc)) {
            Diagnostics diagnostics = ReadDiagnostics(SQL_HANDLE_STMT, handle_);
            if (diagnostics.connectionLost)
                connection_.MarkLost();
            break;
        }
    }
    // Closes the cursor and drops the bindings, which point at this object's buffers and the
    // caller's values, before the handle is reused or given back.
    SQLFreeStmt(handle_, SQL_CLOSE);
    SQLFreeStmt(handle_, SQL_RESET_PARAMS);
}

}  // namespace odbc
