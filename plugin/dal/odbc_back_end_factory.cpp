#include "plugin/dal/odbc/odbc_dal.h"
#include "plugin/dal/open_database.h"

// The one place that knows the server-database back end.
std::unique_ptr<DAL> CreateOdbcBackEnd(const std::string& programPath, const std::string& connectionString)
{
    return std::unique_ptr<DAL>(new ODBC_DAL(programPath, connectionString));
}
