/*
 * ODBC back ends report their server family; every other back end is SQLite.
 */
#include "plugin/dal/sql_dialect.h"

#include "plugin/dal/odbc/odbc_dal.h"

SqlDialect DialectOf(DAL& dal)
{
    if (auto* odbc = dynamic_cast<ODBC_DAL*>(&dal))
        return odbc->IsMySqlFamily() ? SqlDialect::MySql : SqlDialect::SqlServer;
    return SqlDialect::SQLite;
}
