/*
 * Builds the SQLite test database by running the project's creation script, then opens it and
 * loads the sample rows and the source-image view. CreateDatabase fails the running test if the
 * script fails.
 */
#include "sqlite_query_database.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "sample_rows.h"

void CreateDatabase(const std::string& arguments)
{
    const testsupport::ProcessResult result =
        testsupport::Run(std::string("MYSQL_PWD='") + PRIVATE_MARIADB_PASSWORD + "' " + CREATE_DATABASE_SCRIPT + " " + arguments);
    ASSERT_EQ(result.exitCode, 0) << result.output;
}

SqliteQueryDatabase::SqliteQueryDatabase(const std::string& options)
{
    // The storage folder must exist before the script is given it as --storage.
    std::filesystem::create_directories(dir_.File("store"));
    CreateDatabase("sqlite '" + dir_.File("corvane.db") + "' --storage '" + dir_.File("store") + "' " + options);
    // The connection opens beside the program path, where the script left the database.
    dal_.reset(new SQLiteImpl(ProgramPath()));
    Run(kSampleFiles);
    Run(kSourceImageRows);
}
