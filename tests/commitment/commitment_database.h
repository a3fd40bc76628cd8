#pragma once

#include <memory>
#include <string>

#include "plugin/dal/dal.h"

namespace privatedb {
class ScratchDatabase;
}

namespace commitmenttest {

enum class Backend { SQLite, MariaDB };
std::string BackendName(Backend backend);

// The plug-in's database for a program "corvane" in `folder`, on either back end: the shipped schema,
// the first settings (AE title CORVANE, the port, storage folder "folder/storage") and a connection
// of the test's own. On MariaDB a scratch database on the private server, named in "corvane.ini".
class CommitmentDatabase {
public:
    CommitmentDatabase(Backend backend, const std::string& folder, unsigned short port);
    ~CommitmentDatabase();
    CommitmentDatabase(const CommitmentDatabase&) = delete;
    CommitmentDatabase& operator=(const CommitmentDatabase&) = delete;

    DAL& Dal() { return *dal_; }
    // The scratch database's name on the private MariaDB server; empty on SQLite.
    std::string MariaDbName() const;
    const std::string& Storage() const { return storage_; }
    void SetConfig(const std::string& key, const std::string& value);
    void AddApplication(const std::string& aeTitle, const std::string& host, unsigned short port);
    // A DICOM_FILES row, with a file below the storage folder when `withFile`.
    void AddStoredInstance(const std::string& sopClassUID, const std::string& sopInstanceUID, bool withFile = true);
    // Of the request with the transaction UID; -1 when there is none.
    int ResponseStatus(const std::string& transactionUID);
    int RetryCount(const std::string& transactionUID);
    int RequestCount(const std::string& transactionUID);

private:
    int RequestValue(const char* column, const std::string& transactionUID);

    std::string storage_;
    std::unique_ptr<privatedb::ScratchDatabase> scratch_;
    std::unique_ptr<DAL> dal_;
};

}  // namespace commitmenttest
