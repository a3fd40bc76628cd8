#include "plugin/dal/odbc/odbc_diagnostics.h"

#include <cstring>

namespace odbc {

// Server errors of the MySQL family that mean the session is gone: server gone away, lost during a
// query, connection killed.
static bool IsLostConnectionError(const char* state, SQLINTEGER nativeError)
{
    if (std::strncmp(state, "08", 2) == 0)
        return true;
    return nativeError == 2006 || nativeError == 2013 || nativeError == 1927 || nativeError == 2055;
}

// Integrity violations that mean a duplicate of a unique key: MySQL family (duplicate entry, with or
// without the key's name), SQL Server (unique index, unique constraint). Others of 23000 (a NULL where
// none may be, a foreign key) are failures.
static bool IsDuplicateKeyError(const char* state, SQLINTEGER nativeError)
{
    if (std::strcmp(state, "23000") != 0)
        return false;
    return nativeError == 1062 || nativeError == 1586 || nativeError == 2601 || nativeError == 2627;
}

// A deadlock victim (40001, SQL Server's 1205 among them) or a lock wait that timed out (MySQL family
// 1205, with HY000).
static bool IsConflictError(const char* state, SQLINTEGER nativeError)
{
    return std::strcmp(state, "40001") == 0 || nativeError == 1205;
}

Diagnostics ReadDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle)
{
    Diagnostics diagnostics;
    if (handle == SQL_NULL_HANDLE)
        return diagnostics;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLCHAR state[6] = {0};
        SQLINTEGER nativeError = 0;
        SQLCHAR message[1024] = {0};
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLGetDiagRec(handleType, handle, record, state, &nativeError, message, sizeof message, &length);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
            break;
        const char* stateText = reinterpret_cast<const char*>(state);
        if (!diagnostics.text.empty())
            diagnostics.text += ' ';
        diagnostics.text += "[" + std::string(stateText) + "] " + reinterpret_cast<const char*>(message);
        if (IsLostConnectionError(stateText, nativeError))
            diagnostics.connectionLost = true;
        // "Server has gone away" and "connection does not exist" come before anything is sent; a loss
        // during a statement (2013) may come after the server ran it.
        if (nativeError == 2006 || std::strcmp(stateText, "08003") == 0)
            diagnostics.serverGone = true;
        if (std::strcmp(stateText, "01004") == 0)
            diagnostics.truncated = true;
        if (IsDuplicateKeyError(stateText, nativeError))
            diagnostics.duplicateKey = true;
        if (IsConflictError(stateText, nativeError))
            diagnostics.conflict = true;
    }
    return diagnostics;
}

}  // namespace odbc
