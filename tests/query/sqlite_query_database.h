#pragma once

#include <memory>
#include <string>

#include "plugin/dal/sqlite/sqlite_impl.h"
#include "support/test_support.h"

// A SQLite database made by scripts/create-database.sh beside a program path in a fresh folder (its
// storage folder "store" there), with the sample files on record and the source-image sub-query view.
class SqliteQueryDatabase {
public:
    // `options`: further options of the script, already quoted for the shell.
    explicit SqliteQueryDatabase(const std::string& options = "");
    const std::string& Folder() const { return dir_.Path(); }
    std::string ProgramPath() const { return dir_.File("corvane"); }
    SQLiteImpl& Dal() { return *dal_; }
    void Run(const std::string& sql) { dal_->Execute(SqlStatement(sql)); }

private:
    testsupport::TempDir dir_;
    std::unique_ptr<SQLiteImpl> dal_;
};

// Runs scripts/create-database.sh with the arguments (quoted for the shell); fails the test on error.
void CreateDatabase(const std::string& arguments);
