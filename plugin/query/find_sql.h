#pragma once

#include <string>

#include "plugin/dal/dal.h"

class IValueFromatter;

// What BuildFindSql made of a query.
enum class FindSql {
    NoView,           // the database lists no such view, or the name is not a plain name: nothing to run
    NothingSelected,  // no key is a column of the view: an empty answer, nothing to run
    Statement         // a statement to run
};

// "CFIND_" + level + "_VIEW", the level unchanged.
std::string MakeFindViewName(const std::string& level);

// The statement of a C-FIND query or of a sequence's sub-query. The SOP class of the modality worklist
// calls the worklist procedure, the sequence ScheduledProcedureStepSequence the scheduled-step procedure;
// anything else selects from the level's view, a sub-query (a parent column) the rows of its parent id.
// Only the view statement sets hasUnappliedKeys: a valued key the view has no column for.
FindSql BuildFindSql(DAL& dal, IValueFromatter& formatter, SqlStatement& sql, const char* callingAE,
                     IQueryDefinition* query, const std::string& sopClassUID, const std::string& level,
                     bool& hasUnappliedKeys, const char* parentColumn, int parentId);
