#pragma once

#include <stdexcept>
#include <string>

#include "plugin/dal/odbc/odbc_result.h"

namespace odbc {

// A failed ODBC call: its result code, the driver's diagnostic text, and whether the call found the
// connection gone (the connection is then reopened, never used again).
class Error : public std::runtime_error {
public:
    Error(HRESULT code, const std::string& diagnostics, bool connectionLost = false, bool neverRan = false,
          bool duplicateKey = false, bool conflict = false)
        : std::runtime_error(diagnostics), code_(code), connectionLost_(connectionLost), neverRan_(neverRan),
          duplicateKey_(duplicateKey), conflict_(conflict)
    {
    }
    HRESULT Code() const { return code_; }
    bool ConnectionLost() const { return connectionLost_; }
    // The first statement of a statement object found its connection gone before the server ran
    // it: the work may run again on another connection.
    bool NeverRan() const { return neverRan_; }
    // The server refused the row as a duplicate of a unique key.
    bool DuplicateKey() const { return duplicateKey_; }
    // The server gave the statement up in a conflict with another transaction (a deadlock or a lock
    // wait that timed out): it may run again.
    bool Conflict() const { return conflict_; }

private:
    HRESULT code_;
    bool connectionLost_;
    bool neverRan_;
    bool duplicateKey_;
    bool conflict_;
};

}  // namespace odbc
