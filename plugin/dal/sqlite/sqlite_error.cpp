/*
 * SQLITE_OK marks the back end's own failures, whose text stands alone; other codes lead with
 * SQLite's text.
 */
#include "plugin/dal/sqlite/sqlite_error.h"

#include <sqlite3.h>

SQLiteError::SQLiteError(int code, const std::string& text) : code_(code)
{
    if (code == SQLITE_OK)
        message_ = text;
    else if (text.empty())
        message_ = sqlite3_errstr(code);
    else
        message_ = std::string(sqlite3_errstr(code)) + ". " + text;
}

bool SQLiteError::FromSqlite() const
{
    return code_ != SQLITE_OK;
}
