#include "plugin/query/view_columns.h"

#include "plugin/dal/sqlite/sqlite_error.h"

ColumnNameSet ReadViewColumns(DAL& dal, const std::string& viewName)
{
    ColumnNameSet columns;
    if (!IsSqlName(viewName))
        return columns;
    try {
        dal.GetColumnNames(viewName, columns);
    } catch (const SQLiteError& e) {
        // SQLite reports a view it doesn't have as having no rows, the server database lists no columns;
        // a view SQLite can't read (its table gone) fails the query with SQLite's reason.
        if (e.FromSqlite())
            throw;
        columns.clear();
    }
    return columns;
}
