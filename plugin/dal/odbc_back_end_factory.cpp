#include <stdexcept>

#include "plugin/dal/open_database.h"

// The one place that knows the server-database back end.
std::unique_ptr<DAL> CreateOdbcBackEnd(const std::string& /*programPath*/, const std::string& /*connectionString*/)
{
    throw std::runtime_error("ConnectionString is set but this plug-in has no ODBC back end");
}
