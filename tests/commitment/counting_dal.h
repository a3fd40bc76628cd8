/*
 * CountingDal stands in for a DAL it holds by reference, so code under test runs its database
 * calls as usual and the test afterwards asks how many went through. The statement-running
 * overrides are defined out of line and counted. Naming, closing, association configuration,
 * transaction and dialect calls are forwarded inline and never counted. The wrapped DAL is not
 * owned, so it must outlive the wrapper.
 */
#pragma once

#include "plugin/dal/dal.h"

namespace commitmenttest {

// A real database that counts the statements run through it, and the rows of unfinished requests read.
class CountingDal : public DAL {
public:
    // explicit keeps a plain DAL from turning silently into a counting wrapper; the reference is
    // stored, not copied.
    explicit CountingDal(DAL& real) : real_(real) {}

    // Total of counted calls since construction; nothing here resets it.
    int Statements() const { return statements_; }
    // Filled only by GetCommitRequests, from the growth of the caller's list.
    int CommitRequestsRead() const { return commitRequestsRead_; }

    // Not counted, since it runs no statement.
    const char* GetName() override { return real_.GetName(); }
    std::unique_ptr<IResultsIterator> Query(const SqlStatement& sql, IQueryDefinition* definition,
                                            bool hasUnappliedKeys) override;
    std::string GetString(const SqlStatement& sql) override;
    int GetInt(const SqlStatement& sql) override;
    int Execute(const SqlStatement& sql) override;
    bool InsertUnlessDuplicate(const SqlStatement& sql) override;
    std::string GetRequiredString(const SqlStatement& sql) override;
    bool Exists(const SqlStatement& sql) override;
    int GetTransactionId(const SqlStatement& sql, const std::string& transactionUID) override;
    void GetColumnNames(const std::string& tableName, ColumnNameSet& names) override;
    std::string GetRequiredLongString(const SqlStatement& sql) override;
    void GetKeyOrderList(KeyOrderList& list, const SqlStatement& sql) override;
    bool CopyString(const SqlStatement& sql, char* buffer, size_t bufferSize) override;
    int GetRequiredInt(const SqlStatement& sql) override;
    void GetWorkQueueTask(WorkQueueTask& task, const SqlStatement& sql) override;
    void GetStorageLocation(StorageLocation& location, const SqlStatement& sql) override;
    void GetInstancePairs(const SqlStatement& sql, SopReferenceList& pairs) override;
    void GetCommitRequests(const SqlStatement& sql, std::list<CommitRequest>& requests) override;
    void GetStringList(const SqlStatement& sql, std::list<std::string>& values) override;
    void GetMoveFileRecords(const SqlStatement& sql, std::list<MoveFileRecord>& records) override;
    bool GetAEAddress(const SqlStatement& sql, std::string& host, unsigned short& port) override;
    bool GetAEStorageRootId(const SqlStatement& sql, unsigned short& rootId) override;
    void GetAETitleEntry(const SqlStatement& sql, std::string& host, std::string& aeTitle,
                         unsigned short& port) override;
    bool GetFlag(const SqlStatement& sql) override;
    int Close() override { return real_.Close(); }
    void GetProfileContexts(const SqlStatement& sql, ProfileContextList& contexts) override;
    DcmAssociationConfiguration* GetAssociationConfiguration() override { return real_.GetAssociationConfiguration(); }
    // The transaction comes straight from the wrapped DAL, and beginning it is not counted.
    std::unique_ptr<DalTransaction> BeginTransaction() override { return real_.BeginTransaction(); }
    SqlDialect Dialect() const override { return real_.Dialect(); }

private:
    // Every call is delegated here; this reference must stay valid for the wrapper's lifetime.
    DAL& real_;
    // Both counters start at zero and only grow.
    int statements_ = 0;
    int commitRequestsRead_ = 0;
};

}  // namespace commitmenttest
