#pragma once

#include <memory>
#include <string>

#include "plugin/dal/dal.h"

class IValueFromatter;

// The rows of a C-FIND query; null when the database has no view for the level (or there is no query),
// a failure when that level is PATIENT, STUDY, SERIES or IMAGE. A view the database can't read throws
// the database's reason.
std::unique_ptr<IResultsIterator> RunFind(DAL& dal, const char* callingAE, const std::string& sopClassUID,
                                          const std::string& queryLevel, IQueryDefinition* query,
                                          IValueFromatter& formatter);
// The items of the sequence a result row's field stands for: the sub-query of the sequence's view by
// the row's id (the field's value). Null when the database has no view for the sequence. A text id
// that is not a decimal number within 32 bits throws std::invalid_argument or std::out_of_range.
std::unique_ptr<IResultsIterator> RunFindSubQuery(DAL& dal, const char* callingAE, IField* sequenceField,
                                                  IQueryDefinition* subQuery, IValueFromatter& formatter);
