#include "plugin/dal/odbc/odbc_dal.h"
#include "plugin/dal/open_database.h"

// The one place that knows the server-database back end.
std::unique_ptr<DAL> CreateOdbcBackEnd(const std::string& programPath, const DatabaseChoice& choice)
{
    odbc::PoolLimits limits;
    if (choice.maxConnections > 0)
        limits.maxOpen = static_cast<size_t>(choice.maxConnections);
    return std::unique_ptr<DAL>(new ODBC_DAL(programPath, choice.connectionString, limits));
}
