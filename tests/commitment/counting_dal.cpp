/*
 * Each forwarding method here adds one to the statement counter and then passes its arguments
 * unchanged to the wrapped DAL, returning whatever that returns. The count is taken before the
 * call, so a call that throws still counts as one statement. GetCommitRequests also tallies how
 * many request rows the wrapped call added to the caller's list.
 */
#include "counting_dal.h"

namespace commitmenttest {

// Counted once when the query is issued; rows read later from the returned iterator add nothing.
std::unique_ptr<IResultsIterator> CountingDal::Query(const SqlStatement& sql, IQueryDefinition* definition,
                                                     bool hasUnappliedKeys)
{
    ++statements_;
    return real_.Query(sql, definition, hasUnappliedKeys);
}

std::string CountingDal::GetString(const SqlStatement& sql)
{
    ++statements_;
    return real_.GetString(sql);
}

int CountingDal::GetInt(const SqlStatement& sql)
{
    ++statements_;
    return real_.GetInt(sql);
}

int CountingDal::Execute(const SqlStatement& sql)
{
    ++statements_;
    return real_.Execute(sql);
}

bool CountingDal::InsertUnlessDuplicate(const SqlStatement& sql)
{
    ++statements_;
    return real_.InsertUnlessDuplicate(sql);
}

std::string CountingDal::GetRequiredString(const SqlStatement& sql)
{
    ++statements_;
    return real_.GetRequiredString(sql);
}

bool CountingDal::Exists(const SqlStatement& sql)
{
    ++statements_;
    return real_.Exists(sql);
}

int CountingDal::GetTransactionId(const SqlStatement& sql, const std::string& transactionUID)
{
    ++statements_;
    return real_.GetTransactionId(sql, transactionUID);
}

// Counted like the others, although it takes a table name rather than a statement.
void CountingDal::GetColumnNames(const std::string& tableName, ColumnNameSet& names)
{
    ++statements_;
    real_.GetColumnNames(tableName, names);
}

std::string CountingDal::GetRequiredLongString(const SqlStatement& sql)
{
    ++statements_;
    return real_.GetRequiredLongString(sql);
}

void CountingDal::GetKeyOrderList(KeyOrderList& list, const SqlStatement& sql)
{
    ++statements_;
    real_.GetKeyOrderList(list, sql);
}

bool CountingDal::CopyString(const SqlStatement& sql, char* buffer, size_t bufferSize)
{
    ++statements_;
    return real_.CopyString(sql, buffer, bufferSize);
}

int CountingDal::GetRequiredInt(const SqlStatement& sql)
{
    ++statements_;
    return real_.GetRequiredInt(sql);
}

void CountingDal::GetWorkQueueTask(WorkQueueTask& task, const SqlStatement& sql)
{
    ++statements_;
    real_.GetWorkQueueTask(task, sql);
}

void CountingDal::GetStorageLocation(StorageLocation& location, const SqlStatement& sql)
{
    ++statements_;
    real_.GetStorageLocation(location, sql);
}

void CountingDal::GetInstancePairs(const SqlStatement& sql, SopReferenceList& pairs)
{
    ++statements_;
    real_.GetInstancePairs(sql, pairs);
}

void CountingDal::GetCommitRequests(const SqlStatement& sql, std::list<CommitRequest>& requests)
{
    ++statements_;
    // The list may already hold entries, so new rows are measured against its size before the
    // call: a list of 2 that comes back with 5 adds 3.
    const size_t before = requests.size();
    real_.GetCommitRequests(sql, requests);
    // Only the difference is added, so across calls the total is the number of request rows that
    // every call together read.
    commitRequestsRead_ += static_cast<int>(requests.size() - before);
}

void CountingDal::GetStringList(const SqlStatement& sql, std::list<std::string>& values)
{
    ++statements_;
    real_.GetStringList(sql, values);
}

void CountingDal::GetMoveFileRecords(const SqlStatement& sql, std::list<MoveFileRecord>& records)
{
    ++statements_;
    real_.GetMoveFileRecords(sql, records);
}

bool CountingDal::GetAEAddress(const SqlStatement& sql, std::string& host, unsigned short& port)
{
    ++statements_;
    return real_.GetAEAddress(sql, host, port);
}

bool CountingDal::GetAEStorageRootId(const SqlStatement& sql, unsigned short& rootId)
{
    ++statements_;
    return real_.GetAEStorageRootId(sql, rootId);
}

void CountingDal::GetAETitleEntry(const SqlStatement& sql, std::string& host, std::string& aeTitle,
                                  unsigned short& port)
{
    ++statements_;
    real_.GetAETitleEntry(sql, host, aeTitle, port);
}

bool CountingDal::GetFlag(const SqlStatement& sql)
{
    ++statements_;
    return real_.GetFlag(sql);
}

void CountingDal::GetProfileContexts(const SqlStatement& sql, ProfileContextList& contexts)
{
    ++statements_;
    real_.GetProfileContexts(sql, contexts);
}

}  // namespace commitmenttest
