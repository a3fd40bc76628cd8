/*
 * Gives tests a private MariaDB server reached through a socket under PRIVATE_MARIADB_DIR. It
 * builds connection strings for the MariaDB ODBC driver and runs the mariadb command-line client
 * as root. ScratchDatabase creates a database named after the running test and drops it in its
 * destructor. SQL reaches the client on stdin from a temporary file.
 */
#include "private_mariadb.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "support/test_support.h"

namespace privatedb {

namespace {

std::string Socket() { return std::string(PRIVATE_MARIADB_DIR) + "/mysqld.sock"; }

std::string TestDatabaseName()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "t_";
    // The name is the prefix t_ followed by the suite and test names, lowercased, with each
    // non-alphanumeric character turned into '_' and the whole cut to 64 characters. Suite
    // OdbcLayer and test DriverDiagnosticsAreTheErrorText give
    // t_odbclayer_driverdiagnosticsaretheerrortext.
    for (char c : std::string(info->test_suite_name()) + "_" + info->name())
        name += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
    return name.substr(0, 64);
}

}  // namespace

std::string ConnectionString(const std::string& database, const std::string& password)
{
    return ConnectionStringOn(Socket(), database, password);
}

std::string ConnectionStringOn(const std::string& socket, const std::string& database, const std::string& password)
{
    // The braces keep a ';' in the password from being read as an attribute separator.
    return std::string("DRIVER={") + MARIADB_ODBC_DRIVER + "};SOCKET=" + socket + ";DATABASE=" + database +
           ";UID=root;PWD={" + password + "}";
}

int RunClient(const std::string& arguments, const std::string& input, std::string& output)
{
    return RunClientOn(Socket(), arguments, input, output);
}

int RunClientOn(const std::string& socket, const std::string& arguments, const std::string& input,
                std::string& output)
{
    testsupport::TempDir dir;
    std::string inputFile = dir.File("input.sql");
    // Redirecting a file to stdin lets multi-statement scripts and DELIMITER lines reach the
    // client as if typed.
    std::ofstream(inputFile) << input;
    testsupport::ProcessResult result =
        testsupport::Run(std::string(MARIADB_CLIENT) + " --no-defaults --socket=" + socket +
                         " --user=root '--password=" + PRIVATE_MARIADB_PASSWORD + "' " + arguments + " < " + inputFile);
    output = result.output;
    return result.exitCode;
}

ScratchDatabase::ScratchDatabase() : name_(TestDatabaseName())
{
    std::string output;
    // Dropping first clears a database left behind by an earlier run of the same test.
    int code = RunClient("", "DROP DATABASE IF EXISTS " + name_ + "; CREATE DATABASE " + name_ +
                                 " CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;", output);
    // ADD_FAILURE marks the test failed but lets it continue.
    if (code != 0)
        ADD_FAILURE() << "the private MariaDB server doesn't answer: " << output;
}

ScratchDatabase::~ScratchDatabase()
{
    std::string output;
    RunClient("", "DROP DATABASE IF EXISTS " + name_ + ";", output);
}

void ScratchDatabase::Run(const std::string& sql) const
{
    std::string output;
    int code = RunClient(name_, sql, output);
    EXPECT_EQ(0, code) << output;
}

void ScratchDatabase::LoadSchema() const
{
    // As scripts/create-database.sh makes a database: the schema, then the level views beside it.
    const std::string schema = MARIADB_SCHEMA;
    // The folder is the path up to and including its last '/'. With no '/', rfind gives npos, npos
    // + 1 wraps to 0, and the folder is empty.
    const std::string folder = schema.substr(0, schema.rfind('/') + 1);
    for (const std::string& path : {schema, folder + "mariadb-level-views.sql"}) {
        std::ifstream file(path);
        ASSERT_TRUE(file) << path;
        std::stringstream text;
        text << file.rdbuf();
        Run(text.str());
    }
}

}  // namespace privatedb
