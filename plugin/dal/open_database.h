#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "plugin/dal/dal.h"

// The one process-wide database instance, opened at the first access and kept to the end of the
// process. A failed open leaves it closed, so the next access tries again.
DAL* OpenDatabase();
// The open instance, opening it first when needed; throws what the opening throws.
DAL& Database();
// The configuration set named by the INI file ("DB", "conf_id"); 0 when none is named.
int conf_id();
// How long a store that conflicts with others in the database keeps trying before it is refused
// ("DB", "ConflictRetrySeconds").
std::chrono::milliseconds ConflictRetryBound();

// What the INI file beside a program chooses, without touching the process-wide instance.
struct DatabaseChoice {
    int confId = 0;
    std::string connectionString;  // empty: the SQLite file beside the program
    // Connections the server-database back end may open at once ("DB", "MaxConnections"); 0 or
    // below: its default.
    int maxConnections = 0;
    // Seconds a store conflicting with others keeps trying; below 0: the default.
    int conflictRetrySeconds = kDefaultConflictRetrySeconds;
    static const int kDefaultConflictRetrySeconds = 30;
};
DatabaseChoice ReadDatabaseChoice(const std::string& programPath);
// Opens the back end the choice names for the program at that path.
std::unique_ptr<DAL> OpenBackEnd(const std::string& programPath, const DatabaseChoice& choice);

// The program whose sibling files hold the settings: the running program, or the path in
// CORVANE_PROGRAM_PATH when set (tests run beside files of their own).
std::string DatabaseProgramPath();

// Makes the server-database back end for a non-empty connection string.
std::unique_ptr<DAL> CreateOdbcBackEnd(const std::string& programPath, const DatabaseChoice& choice);
