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
    // A record says the server rolled the transaction back as a deadlock victim (40001).
    bool deadlock = false;
};

Diagnostics ReadDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

}  // namespace odbc
