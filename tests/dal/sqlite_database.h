#pragma once

#include <memory>
#include <string>

#include "plugin/dal/sqlite/sqlite_impl.h"
#include "support/test_support.h"

// A program path in a fresh folder and the SQLite database beside it, with the tables the tests read.
class SqliteDatabase {
public:
    SqliteDatabase();
    const std::string& ProgramPath() const { return program_; }
    std::string DatabasePath() const { return dir_.File("corvane.db"); }
    SQLiteImpl& Dal() { return *dal_; }
    // Runs fixed setup text.
    void Run(const std::string& sql) { dal_->Execute(SqlStatement(sql)); }
    int Count(const std::string& table);

private:
    testsupport::TempDir dir_;
    std::string program_;
    std::unique_ptr<SQLiteImpl> dal_;
};

// Rows of the configuration: (key, value, set).
extern const char kConfigurationSchema[];
