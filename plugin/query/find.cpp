#include "plugin/query/find.h"

#include "plugin/dal/resource_shortage.h"
#include "plugin/query/empty_results.h"
#include "plugin/query/failed_results.h"
#include "plugin/query/find_sql.h"

namespace {

const char kWorklistSopClassUID[] = "1.2.840.10008.5.1.4.31";
const char kScheduledStepSequence[] = "ScheduledProcedureStepSequence";

std::unique_ptr<IResultsIterator> Run(DAL& dal, FindSql made, const SqlStatement& sql, IQueryDefinition* query,
                                      bool hasUnappliedKeys, const std::string& sopClassOrSequence)
{
    // SQLite has no stored procedures: there the worklist has no matches.
    if (dal.Dialect() == SqlDialect::SQLite &&
        (sopClassOrSequence == kWorklistSopClassUID || sopClassOrSequence == kScheduledStepSequence))
        made = FindSql::NothingSelected;
    switch (made) {
    case FindSql::NoView:
        return nullptr;
    case FindSql::NothingSelected:
        return std::unique_ptr<IResultsIterator>(new EmptyResults(hasUnappliedKeys));
    case FindSql::Statement:
        break;
    }
    // A failing statement is told as such, never as a query without matches.
    try {
        return dal.Query(sql, query, hasUnappliedKeys);
    } catch (const ResourceShortage& e) {
        return std::unique_ptr<IResultsIterator>(new FailedResults(kQueryOutOfResources, e.what()));
    } catch (const std::exception& e) {
        return std::unique_ptr<IResultsIterator>(new FailedResults(kQueryFailed, e.what()));
    }
}

// The levels every database has a view for: one missing is a fault of the database, told as a failure;
// any other level may be one the database doesn't answer.
bool IsStandardLevel(const std::string& level)
{
    return level == "PATIENT" || level == "STUDY" || level == "SERIES" || level == "IMAGE";
}

// Text ids as std::stoi reads them: leading blanks and a sign, up to the first non-digit.
int ParentId(IField* field)
{
    const void* value = field->Value();
    if (field->Type() == FieldString)
        return std::stoi(value ? *static_cast<const std::string*>(value) : std::string());
    if (field->Type() == FieldDouble)
        return value ? static_cast<int>(*static_cast<const double*>(value)) : 0;
    return value ? *static_cast<const int32_t*>(value) : 0;
}

}  // namespace

std::unique_ptr<IResultsIterator> RunFind(DAL& dal, const char* callingAE, const std::string& sopClassUID,
                                          const std::string& queryLevel, IQueryDefinition* query,
                                          IValueFromatter& formatter)
{
    if (!query)
        return nullptr;
    SqlStatement sql;
    bool hasUnappliedKeys = false;
    const FindSql made = BuildFindSql(dal, formatter, sql, callingAE, query, sopClassUID, queryLevel,
                                      hasUnappliedKeys, nullptr, -1);
    if (made == FindSql::NoView && IsStandardLevel(queryLevel))
        return std::unique_ptr<IResultsIterator>(
            new FailedResults(kQueryFailed, "No view " + MakeFindViewName(queryLevel) + " in the database"));
    return Run(dal, made, sql, query, hasUnappliedKeys, sopClassUID);
}

std::unique_ptr<IResultsIterator> RunFindSubQuery(DAL& dal, const char* callingAE, IField* sequenceField,
                                                  IQueryDefinition* subQuery, IValueFromatter& formatter)
{
    if (!sequenceField || !subQuery)
        return nullptr;
    const std::string sequence = sequenceField->Name() ? sequenceField->Name() : "";
    const int parentId = ParentId(sequenceField);
    SqlStatement sql;
    bool hasUnappliedKeys = false;
    const FindSql made = BuildFindSql(dal, formatter, sql, callingAE, subQuery, sequence, sequence,
                                      hasUnappliedKeys, sequence.c_str(), parentId);
    return Run(dal, made, sql, subQuery, hasUnappliedKeys, sequence);
}
