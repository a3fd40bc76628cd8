#include "plugin/query/view_columns.h"

#include "plugin/dal/sqlite/sqlite_error.h"

ColumnNameSet ReadViewColumns(DAL& dal, const std::string& viewName)
{
    ColumnNameSet columns;
    if (!IsSqlName(viewName))
        return columns;
    try {
        dal.GetColumnNames(viewName, columns);
    } catch (const SQLiteError&) {
        // SQLite reports a view it doesn't have as an error; the server database lists no columns.
        columns.clear();
    }
    return columns;
}
