#pragma once

#include <string>

class IQueryDefinition;
class IValueFromatter;
class SqlStatement;

// The worklist procedure call: the calling AE title and ten key values, '' where the query has none
// ("exec getModalityWorklistResponse 'MOD1','','SMITH%',..."; CALL with parentheses on MySQL-family servers,
// whose procedures take text keys as like patterns with escape '!').
void BuildWorklistSql(IValueFromatter& formatter, SqlStatement& sql, const std::string& callingAE,
                      IQueryDefinition* query, bool callForm);
// The scheduled-step procedure call for one worklist row: the calling AE title, the row's id and the
// Modality key's value, or null.
void BuildSchedProcStepSql(IValueFromatter& formatter, SqlStatement& sql, const std::string& callingAE,
                           IQueryDefinition* query, int parentId, bool callForm);
