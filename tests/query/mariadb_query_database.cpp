/*
 * Sets up the MariaDB query-test database. It drops the scratch database, runs the creation script
 * with a store folder in a temporary directory and the caller's options, and loads the sample
 * rows; the ODBC DAL is made only when first asked for.
 */
#include "mariadb_query_database.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "sample_rows.h"
#include "sqlite_query_database.h"

MariadbQueryDatabase::MariadbQueryDatabase(const std::string& options)
{
    // The script makes the database itself and never replaces one.
    std::string output;
    EXPECT_EQ(0, privatedb::RunClient("", "DROP DATABASE " + scratch_.Name() + ";", output)) << output;
    std::filesystem::create_directories(dir_.File("store"));
    CreateDatabase("mariadb " + scratch_.Name() + " --socket '" + PRIVATE_MARIADB_DIR + "/mysqld.sock' --storage '" +
                   dir_.File("store") + "' --worklist-sample " + options);
    scratch_.Run(kSampleFiles);
    scratch_.Run(kSourceImageRows);
}

ODBC_DAL& MariadbQueryDatabase::Dal()
{
    // Made on the first call and kept, so every later call shares one DAL.
    if (!dal_)
        dal_.reset(new ODBC_DAL(dir_.File("corvane"), scratch_.ConnectionString()));
    return *dal_;
}
