#pragma once

#include <string>

#include <sql.h>

namespace odbc {

// The diagnostic records an ODBC handle holds after a call.
struct Diagnostics {
    // "[SQLSTATE] message" per record, records separated by a blank.
    std::string text;
    // A record says the connection to the server is gone.
    bool connectionLost = false;
    // The connection was gone before the call reached the server (dropped while idle): nothing ran.
    bool serverGone = false;
    // A record says a value was cut to its buffer (01004).
    bool truncated = false;
    // A record says a unique key already holds a row of that identity.
    bool duplicateKey = false;
    // A record says the server gave the statement up in a conflict with another transaction: a deadlock
    // victim (40001, the transaction undone) or a lock wait that timed out (MySQL family 1205, the
    // statement undone). Either may run again once the other has gone on.
    bool conflict = false;
};

Diagnostics ReadDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

}  // namespace odbc
