#pragma once

#include <exception>
#include <functional>
#include <string>

#include "plugin/dal/odbc/odbc_result.h"

// A failure of the server-database back end. Making one reports its message as event 104; copies
// report nothing.
class DbError : public std::exception {
public:
    // Message: the text, a blank and the system text, or the system text alone when the text is empty.
    // The system text is the driver's diagnostics when there are any, else the text for the code.
    DbError(odbc::HRESULT code, const std::string& text, const std::string& diagnostics = std::string());
    DbError(const DbError&) = default;
    DbError& operator=(const DbError&) = default;
    ~DbError() override {}

    const char* what() const noexcept override { return message_.c_str(); }
    odbc::HRESULT Code() const { return code_; }
    // The system text without the driver's "[SQLSTATE] [driver]..." prefixes and without the statement:
    // what a peer may be told.
    const std::string& Reason() const { return reason_; }

private:
    odbc::HRESULT code_;
    std::string message_;
    std::string reason_;
};

// Where DbError reports its messages; by default event 104 of the plug-in's event log. Tests put a
// recorder in its place; an empty function restores the default.
void SetDbErrorReporter(std::function<void(const std::string& message)> reporter);
