#pragma once

#include <sql.h>

namespace odbc {

// One ODBC handle, freed with its owner.
class Handle {
public:
    // Allocates a handle of the type below the parent; throws odbc::Error when it can't.
    Handle(SQLSMALLINT type, SQLHANDLE parent);
    ~Handle();
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    SQLHANDLE Get() const { return handle_; }
    SQLSMALLINT Type() const { return type_; }

private:
    SQLSMALLINT type_;
    SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

}  // namespace odbc
