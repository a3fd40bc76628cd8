#pragma once

#include "plugin/dal/odbc/odbc_handle.h"

namespace odbc {

// The ODBC environment (version 3 behaviour) that connections are made in.
class Environment {
public:
    Environment();
    SQLHENV Get() const { return handle_.Get(); }

private:
    Handle handle_;
};

}  // namespace odbc
