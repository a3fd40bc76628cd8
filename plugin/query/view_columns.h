#pragma once

#include <string>

#include "plugin/dal/dal.h"

// The columns of a view the database lists; empty for a name that is not [A-Za-z0-9_]+ or that no
// view carries, on every back end. A view the database can't read (a table it names is gone) throws
// the database's reason.
ColumnNameSet ReadViewColumns(DAL& dal, const std::string& viewName);
