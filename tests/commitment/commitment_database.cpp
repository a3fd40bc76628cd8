/*
 * Builds the plug-in's database for one test, on SQLite or MariaDB, and gives the test helpers
 * over a DAL connection of its own. On SQLite the create-database script makes the file with the
 * storage folder and port. On MariaDB a scratch database gets the schema, an ini naming its
 * connection string, a storage root row and the first settings. The helpers then add settings,
 * applications and instances, and read back a commitment request's fields by transaction UID.
 */
#include "commitment_database.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "plugin/dal/odbc/odbc_dal.h"
#include "plugin/dal/sqlite/sqlite_impl.h"
#include "private_mariadb.h"
#include "support/test_support.h"
#include "test_database.h"

namespace commitmenttest {

std::string BackendName(Backend backend)
{
    return backend == Backend::SQLite ? "SQLite" : "MariaDB";
}

CommitmentDatabase::CommitmentDatabase(Backend backend, const std::string& folder, unsigned short port)
    : storage_(folder + "/storage")
{
    // Created first: both branches name this folder, and AddStoredInstance writes files below it.
    std::filesystem::create_directories(storage_);
    const std::string program = folder + "/corvane";
    if (backend == Backend::SQLite) {
        std::string output;
        const int code = plugintest::CreateDatabase("sqlite " + plugintest::ShellWord(folder + "/corvane.db") +
                                                        " --storage " + plugintest::ShellWord(storage_) +
                                                        " --set port=" + std::to_string(port),
                                                    &output);
        // A non-zero exit throws with the script's captured output, so the failing test shows why.
        if (code != 0)
            throw std::runtime_error("create-database.sh failed: " + output);
        // Readers of the test beside the server's writers.
        plugintest::TestDatabase(folder + "/corvane.db").Exec("PRAGMA journal_mode=WAL;");
        dal_.reset(new SQLiteImpl(program));
        // The script already stored the storage folder and port, so none of the MariaDB setup
        // below is needed.
        return;
    }
    scratch_.reset(new privatedb::ScratchDatabase);
    scratch_->LoadSchema();
    // The ini in the program folder holds the scratch connection string, so a server run on this
    // folder reaches the same database as the test.
    std::ofstream(folder + "/corvane.ini") << "[DB]\nConnectionString=" << scratch_->ConnectionString() << "\n";
    dal_.reset(new ODBC_DAL(program, scratch_->ConnectionString()));
    // Root 1 is storage_, and the storage_root_id setting below selects it, so the relative paths
    // from AddStoredInstance resolve under storage_.
    SqlStatement root("insert into STORAGE_ROOTS (root_dir_id, local_path) values (1, ");
    root.Text(storage_).Sql(")");
    dal_->Execute(root);
    SetConfig("storage_root_id", "1");
    SetConfig("ae_title", "CORVANE");
    SetConfig("port", std::to_string(port));
    SetConfig("dicom_log", "0");
}

CommitmentDatabase::~CommitmentDatabase()
{
    // The DAL's connection goes first; declared after scratch_, dal_ would also be destroyed
    // before it without this line.
    dal_.reset();
}

std::string CommitmentDatabase::MariaDbName() const
{
    return scratch_ ? scratch_->Name() : std::string();
}

void CommitmentDatabase::SetConfig(const std::string& key, const std::string& value)
{
    // Deleting before inserting makes a second call for the same key leave one row with the later
    // value. Each row is given conf_id 1.
    SqlStatement remove("delete from CONFIGURATION where confkey = ");
    remove.Text(key);
    dal_->Execute(remove);
    SqlStatement insert("insert into CONFIGURATION (conf_id, confkey, confvalue) values (1, ");
    insert.Text(key).Sql(", ").Text(value).Sql(")");
    dal_->Execute(insert);
}

void CommitmentDatabase::AddApplication(const std::string& aeTitle, const std::string& host, unsigned short port)
{
    SqlStatement insert("insert into DICOM_APPLICATIONS (ae_title, host, port) values (");
    insert.Text(aeTitle).Sql(", ").Text(host).Sql(", ").Integer(port).Sql(")");
    dal_->Execute(insert);
}

void CommitmentDatabase::AddStoredInstance(const std::string& sopClassUID, const std::string& sopInstanceUID,
                                           bool withFile)
{
    // Relative to the storage folder: instance 1.8.1 gives study/1.8.1.dcm. With withFile false
    // the row names a file that is never written.
    const std::string relPath = "study/" + sopInstanceUID + ".dcm";
    if (withFile) {
        std::filesystem::create_directories(storage_ + "/study");
        testsupport::TestImage image;
        image.sopClassUID = sopClassUID;
        image.sopInstanceUID = sopInstanceUID;
        if (!testsupport::WriteTestImage(storage_ + "/" + relPath, image))
            throw std::runtime_error("cannot write " + relPath);
    }
    SqlStatement insert("insert into DICOM_FILES (sop_class_uid, sop_instance_uid, rel_path) values (");
    insert.Text(sopClassUID).Sql(", ").Text(sopInstanceUID).Sql(", ").Text(relPath).Sql(")");
    dal_->Execute(insert);
}

int CommitmentDatabase::RequestValue(const char* column, const std::string& transactionUID)
{
    SqlStatement select("select ");
    // The column is added as SQL text and the UID as a Text value; both callers pass fixed column
    // names.
    select.Sql(column).Sql(" from STORAGE_COMMIT_REQUEST where scm_transaction_uid = ").Text(transactionUID);
    const std::string value = dal_->GetString(select);
    // An empty result is read as no request and gives -1; otherwise stoi throws on a value that is
    // not a number.
    return value.empty() ? -1 : std::stoi(value);
}

int CommitmentDatabase::ResponseStatus(const std::string& transactionUID)
{
    return RequestValue("response_status", transactionUID);
}

int CommitmentDatabase::RetryCount(const std::string& transactionUID)
{
    return RequestValue("response_retry_count", transactionUID);
}

int CommitmentDatabase::RequestCount(const std::string& transactionUID)
{
    SqlStatement select("select count(*) from STORAGE_COMMIT_REQUEST where scm_transaction_uid = ");
    select.Text(transactionUID);
    // Counts rows instead of reading one, so two rows recorded for one transaction show as 2.
    return dal_->GetInt(select);
}

}  // namespace commitmenttest
