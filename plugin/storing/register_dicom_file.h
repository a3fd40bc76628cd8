#pragma once

#include <string>

#include "plugin/dal/sql_dialect.h"
#include "plugin/dal/sql_statement.h"
#include "plugin/storing/instance_record.h"

class DAL;

// Records a file moved to its final place: the row of an earlier copy of the same instance (same six
// keys, no task) is replaced by the new row, in one transaction, so that a failure keeps the earlier
// row. Answers the earlier copy's path, or empty when none was replaced. The earlier file stays.
// Senders storing one instance at once leave one row, the last registration's: the table's unique key
// on the six keys refuses a second new row, which then replaces the first. Work the database gives up
// in a conflict with other senders (a deadlock, a lock wait that timed out) runs again after a short,
// growing pause; throws once that has lasted ConflictRetryBound().
std::string RegisterDicomFile(InstanceRecord& record);
// The same on the given database.
std::string RegisterDicomFile(DAL& dal, InstanceRecord& record);

// The statements it runs. On MySQL and MariaDB they name the unique key's own columns; elsewhere an
// empty key is NULL in the row and matches NULL or '' there. On MySQL and MariaDB, where it runs only
// inside the replacement, the look-up holds the row it finds until the transaction ends.
SqlStatement OlderCopyStatement(const InstanceRecord& record, SqlDialect dialect);
SqlStatement DeleteOlderCopyStatement(const InstanceRecord& record, SqlDialect dialect);
// 18 columns, or 20 when either site value is set.
SqlStatement InsertInstanceStatement(const InstanceRecord& record);
