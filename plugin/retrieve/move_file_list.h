#pragma once

#include <list>
#include <string>

#include "plugin/dal/dal.h"

class IValueFromatter;

// The files a C-MOVE sends: the rows of the level's view "CMOVE_<level>_VIEW", filtered by every valued
// key that is a column of the view: texts as patterns whose one wildcard is "*" (a UID list as any of
// its UIDs), other values with "like". `files` is emptied first; a level without a view
// leaves it empty.
// The statement of GetMoveFileList; false, and nothing to run, when the database has no such view.
bool BuildMoveFileSql(DAL& dal, const std::string& queryLevel, IQueryDefinition* query, IValueFromatter& formatter,
                      SqlStatement& sql);
void GetMoveFileList(DAL& dal, const std::string& queryLevel, IQueryDefinition* query, IValueFromatter& formatter,
                     std::list<MoveFileRecord>& files);
