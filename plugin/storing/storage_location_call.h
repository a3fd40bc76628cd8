#pragma once

#include "plugin/dal/dal.h"
#include "plugin/storing/instance_record.h"

// The call of the database's getDicomStorageLocation procedure for a received instance, selecting its
// three answers as imageId, filePath and Status. SQL Server takes the batch that declares and sets the
// variables; the MySQL family a CALL with session variables and a SELECT of them on the same connection.
SqlStatement StorageLocationStatement(const InstanceRecord& record, bool mySqlFamily);

// Asks the database where the instance belongs.
void GetDicomStorageLocation(StorageLocation& location, const InstanceRecord& record);

// A place the procedure may give: an absolute path that never climbs with "..".
bool IsAcceptableStoragePath(const std::string& path);
