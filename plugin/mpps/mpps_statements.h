#pragma once

#include <string>

#include "plugin/dal/sql_statement.h"
#include "plugin/mpps/mpps_record.h"

// Records an N-CREATE: an earlier row of the same instance is replaced by the new row with its
// scheduled steps, so that a failure keeps the earlier row and leaves none of the new ones. Answers
// the replaced row's path, empty when none was replaced; the earlier file stays. Work given up in a
// conflict with other transactions runs again as RunRetryingConflicts says; other failures throw the
// back end's exception.
std::string InsertMpps(MppsRecord& record);
// One scheduled-step row of the MPPS row `mppsId`.
void InsertMppsSps(int mppsId, const MppsSpsItem& item);
// Records an N-SET on the instance's row: the columns of the attributes it carries and the path of its
// file; answers the number of rows changed. Conflicts run again as for InsertMpps.
int UpdateMpps(MppsRecord& record);

// The statements they run.
SqlStatement ReplacedMppsPathStatement(const MppsRecord& record);
SqlStatement DeleteMppsStatement(const MppsRecord& record);
SqlStatement InsertMppsStatement(const MppsRecord& record);
SqlStatement MppsIdStatement(const MppsRecord& record);
SqlStatement MppsStatusStatement(const MppsRecord& record);
SqlStatement InsertMppsSpsStatement(int mppsId, const MppsSpsItem& item);
SqlStatement UpdateMppsStatement(const MppsRecord& record);
