#pragma once

// The SQL a back end's server speaks, for the few statements that can't be written once for all.
enum class SqlDialect {
    SQLite,     // no stored procedures
    SqlServer,  // "exec name args"
    MySql       // MySQL and MariaDB: "CALL name(args)"
};
