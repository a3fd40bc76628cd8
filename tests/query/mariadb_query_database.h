#pragma once

#include <memory>
#include <string>

#include "plugin/dal/odbc/odbc_dal.h"
#include "private_mariadb.h"
#include "support/test_support.h"

// A database on the private MariaDB server made by scripts/create-database.sh (with its worklist
// sample) under a scratch name, with the sample files on record and the source-image sub-query view.
class MariadbQueryDatabase {
public:
    // `options`: further options of the script, already quoted for the shell.
    explicit MariadbQueryDatabase(const std::string& options = "");
    const std::string& Name() const { return scratch_.Name(); }
    std::string ConnectionString() const { return scratch_.ConnectionString(); }
    const std::string& Folder() const { return dir_.Path(); }
    ODBC_DAL& Dal();
    void Run(const std::string& sql) const { scratch_.Run(sql); }

private:
    privatedb::ScratchDatabase scratch_;
    testsupport::TempDir dir_;
    std::unique_ptr<ODBC_DAL> dal_;
};
