#include "plugin/dal/odbc/odbc_connection.h"

#include <strings.h>

#include <cstdlib>

#include <sqlext.h>

#include "plugin/dal/odbc/connection_string.h"
#include "plugin/dal/odbc/odbc_diagnostics.h"
#include "plugin/dal/odbc/odbc_error.h"

namespace odbc {

namespace {

// The MySQL-family drivers' option bit for "rows matched" rather than "rows changed".
constexpr unsigned long kFoundRowsOption = 2;

std::string WithFoundRows(const std::string& connectionString)
{
    unsigned long options = std::strtoul(ConnectionAttribute(connectionString, "OPTION").c_str(), nullptr, 10);
    std::string result = WithConnectionAttribute(connectionString, "OPTION", std::to_string(options | kFoundRowsOption));
    if (ConnectionAttribute(result, "CHARSET").empty())
        result = WithConnectionAttribute(result, "CHARSET", "utf8mb4");
    return result;
}

}  // namespace

bool IsMySqlFamilyName(const std::string& dbmsName)
{
    return strncasecmp(dbmsName.c_str(), "MySQL", 5) == 0 || strncasecmp(dbmsName.c_str(), "MariaDB", 7) == 0;
}

// Enough for the statements the plug-in runs over and over; query texts that vary push each other out.
constexpr size_t kPreparedStatementsKept = 32;

Connection::Connection(const Environment& environment, const std::string& connectionString)
    : handle_(SQL_HANDLE_DBC, environment.Get()), prepared_(kPreparedStatementsKept)
{
    Open(connectionString);
    if (!IsMySqlFamilyName(dbmsName_))
        return;
    // A half-made connection is closed before the handle goes.
    try {
        // The driver's options are fixed at connect time: a MySQL-family server gets a second connect
        // that asks for matched-row counts and utf8mb4.
        std::string mySqlString = WithFoundRows(connectionString);
        if (mySqlString != connectionString) {
            Disconnect();
            Open(mySqlString);
        }
        mySqlFamily_ = IsMySqlFamilyName(dbmsName_);
        if (mySqlFamily_)
            PrepareMySqlSession();
    } catch (...) {
        Disconnect();
        throw;
    }
}

Connection::~Connection()
{
    // Statement handles go before the connection that owns them.
    prepared_.Clear();
    Disconnect();
}

void Connection::Open(const std::string& connectionString)
{
    SQLCHAR out[1024];
    SQLSMALLINT outLength = 0;
    SQLRETURN rc = SQLDriverConnect(handle_.Get(), nullptr,
                                    reinterpret_cast<SQLCHAR*>(const_cast<char*>(connectionString.c_str())), SQL_NTS,
                                    out, sizeof out, &outLength, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc))
        throw Error(ToResult(rc), ReadDiagnostics(SQL_HANDLE_DBC, handle_.Get()).text);
    connected_ = true;
    char name[256] = {0};
    SQLSMALLINT nameLength = 0;
    if (SQL_SUCCEEDED(SQLGetInfo(handle_.Get(), SQL_DBMS_NAME, name, sizeof name, &nameLength)))
        dbmsName_ = name;
}

void Connection::Disconnect()
{
    if (connected_) {
        SQLDisconnect(handle_.Get());
        connected_ = false;
    }
}

void Connection::PrepareMySqlSession()
{
    // utf8mb4 comes with the connection string: the driver keeps the character set to itself.
    static const char* const statements[] = {
        "SET SESSION sql_mode = CONCAT_WS(',', NULLIF(@@SESSION.sql_mode, ''), 'NO_BACKSLASH_ESCAPES')",
        // No gap locks: two transactions that each look for an absent row and then insert one would
        // otherwise deadlock.
        "SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED",
    };
    for (const char* text : statements) {
        Handle statement(SQL_HANDLE_STMT, handle_.Get());
        SQLRETURN rc = SQLExecDirect(statement.Get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)), SQL_NTS);
        if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
            throw Error(ToResult(rc), ReadDiagnostics(SQL_HANDLE_STMT, statement.Get()).text);
    }
}

void Connection::SetAutocommit(bool on)
{
    if (on == autocommit_)
        return;
    SQLRETURN rc = SQLSetConnectAttr(handle_.Get(), SQL_ATTR_AUTOCOMMIT,
                                     reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF),
                                     SQL_IS_UINTEGER);
    if (!SQL_SUCCEEDED(rc)) {
        Diagnostics diagnostics = ReadDiagnostics(SQL_HANDLE_DBC, handle_.Get());
        if (diagnostics.connectionLost)
            MarkLost();
        throw Error(ToResult(rc), diagnostics.text, diagnostics.connectionLost, diagnostics.serverGone);
    }
    autocommit_ = on;
}

}  // namespace odbc
