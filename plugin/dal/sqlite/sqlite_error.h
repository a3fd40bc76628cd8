#pragma once

#include <exception>
#include <string>

// A failure of the SQLite back end: SQLite's text for the result code, the given text, or both.
class SQLiteError : public std::exception {
public:
    SQLiteError(int code, const std::string& text);
    const char* what() const noexcept override { return message_.c_str(); }
    // A failure SQLite reported, not one of the back end's own (a statement without the rows it needs).
    bool FromSqlite() const;

private:
    int code_;
    std::string message_;
};
