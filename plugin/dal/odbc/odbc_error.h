#pragma once

#include <stdexcept>
#include <string>

#include "plugin/dal/odbc/odbc_result.h"

namespace odbc {

// A failed ODBC call: its result code, the driver's diagnostic text, and whether the call found the
// connection gone (the connection is then reopened, never used again).
class Error : public std::runtime_error {
public:
    Error(HRESULT code, const std::string& diagnostics, bool connectionLost = false)
        : std::runtime_error(diagnostics), code_(code), connectionLost_(connectionLost)
    {
    }
    HRESULT Code() const { return code_; }
    bool ConnectionLost() const { return connectionLost_; }

private:
    HRESULT code_;
    bool connectionLost_;
};

}  // namespace odbc
