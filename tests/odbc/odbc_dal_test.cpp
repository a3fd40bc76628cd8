#include <atomic>
#include <thread>

#include "odbc_dal_fixture.h"
#include "support/test_support.h"

namespace {

bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

class OdbcDal : public OdbcDalTest {
protected:
    void SetUp() override
    {
        OdbcDalTest::SetUp();
        database.Run(
            "CREATE TABLE DICOM_APPLICATIONS (ae_title VARCHAR(64) PRIMARY KEY, host VARCHAR(64), port INT);"
            "INSERT INTO DICOM_APPLICATIONS VALUES ('A1', 'h1', 70000), ('A2', NULL, 5), ('A3', 'h3', 6);"
            "CREATE TABLE items (id INT, a VARCHAR(64), b VARCHAR(64), n INT);"
            "INSERT INTO items VALUES (0, 'c0', 'i0', 1), (1, '', 'i1', 2), (2, 'c2', 'i2', 3), (3, 'c3', NULL, 4);"
            "CREATE TABLE DICOM_FILES (patient_name VARCHAR(400), patient_id VARCHAR(64), rel_path VARCHAR(512));"
            "INSERT INTO DICOM_FILES VALUES ('Doe', 'P1', 'a/b');");
    }

    std::string ExpectDbError(const std::function<void()>& operation)
    {
        size_t before = events.size();
        try {
            operation();
        } catch (const DbError& e) {
            EXPECT_EQ(before + 1, events.size());
            if (events.size() == before + 1)
                EXPECT_EQ(e.what(), events.back());
            return e.what();
        }
        ADD_FAILURE() << "no DbError";
        return std::string();
    }
};

}  // namespace

TEST_F(OdbcDal, SingleValuesByRowCount)
{
    ODBC_DAL& dal = Dal();
    EXPECT_STREQ("mssql/mysql", dal.GetName());
    EXPECT_TRUE(dal.IsMySqlFamily());
    EXPECT_EQ(nullptr, dal.GetAssociationConfiguration());

    // No row, one row, two rows (the first counts), a NULL column (a cleared value).
    EXPECT_EQ("", dal.GetString("SELECT host FROM DICOM_APPLICATIONS WHERE ae_title = 'none'"));
    EXPECT_EQ("h1", dal.GetString("SELECT host FROM DICOM_APPLICATIONS WHERE ae_title = 'A1'"));
    EXPECT_EQ("h1", dal.GetString("SELECT host FROM DICOM_APPLICATIONS ORDER BY ae_title"));
    EXPECT_EQ("", dal.GetString("SELECT host FROM DICOM_APPLICATIONS WHERE ae_title = 'A2'"));
    EXPECT_EQ(0, dal.GetInt("SELECT port FROM DICOM_APPLICATIONS WHERE ae_title = 'none'"));
    EXPECT_EQ(70000, dal.GetInt("SELECT port FROM DICOM_APPLICATIONS ORDER BY ae_title"));
    EXPECT_EQ(0, dal.GetInt("SELECT NULL"));
    EXPECT_EQ(705032705, dal.GetInt("SELECT 5000000001"));
    EXPECT_TRUE(dal.Exists("SELECT 1 FROM DICOM_APPLICATIONS"));
    EXPECT_FALSE(dal.Exists("SELECT 1 FROM DICOM_APPLICATIONS WHERE 1 = 0"));
    EXPECT_EQ(7, dal.GetRequiredInt("SELECT 7"));
    EXPECT_EQ("x", dal.GetRequiredString("SELECT 'x'"));
    EXPECT_EQ(std::string(300, 'L'), dal.GetRequiredLongString(SqlStatement("SELECT ").Text(std::string(300, 'L'))));
    EXPECT_TRUE(events.empty());

    SqlStatement missing("SELECT host FROM DICOM_APPLICATIONS WHERE ae_title = ");
    missing.Text("none");
    EXPECT_TRUE(StartsWith(ExpectDbError([&] { dal.GetRequiredString(missing); }),
                           "error no results from query: " + missing.Display()));
    EXPECT_TRUE(StartsWith(ExpectDbError([&] { dal.GetRequiredInt("SELECT 1 FROM items WHERE 1 = 0"); }),
                           "Start or end of rowset was reached"));
    EXPECT_TRUE(StartsWith(ExpectDbError([&] { dal.GetRequiredLongString("SELECT 1 FROM items WHERE 1 = 0"); }),
                           "error no results from sql command:SELECT 1"));
    std::string syntax = ExpectDbError([&] { dal.Execute("SELEC 1"); });
    EXPECT_TRUE(StartsWith(syntax, "error in performing sql command:SELEC 1 [42000]")) << syntax;
    EXPECT_TRUE(StartsWith(ExpectDbError([&] { dal.GetString("SELECT * FROM no_such_table"); }),
                           "error in performing sql command:SELECT * FROM no_such_table ["));

    testing::internal::CaptureStderr();
    EXPECT_EQ(-1, dal.GetTransactionId("SELECT 1 FROM items WHERE 1 = 0", "1.2.3"));
    EXPECT_EQ("Transaction UID: 1.2.3 not found in database.\n", testing::internal::GetCapturedStderr());
    EXPECT_EQ(3, dal.GetTransactionId("SELECT 3", "1.2.3"));

    const struct {
        const char* sql;
        bool flag;
    } flags[] = {{"SELECT '0'", false}, {"SELECT '1'", true}, {"SELECT '2'", true}, {"SELECT ''", true},
                 {"SELECT 1 FROM items WHERE 1 = 0", false}, {"SELEC broken", false}};
    size_t before = events.size();
    for (const auto& f : flags)
        EXPECT_EQ(f.flag, dal.GetFlag(f.sql)) << f.sql;
    EXPECT_EQ(before, events.size());
}

TEST_F(OdbcDal, ListsSkipWhatTheyShouldAndLeaveTheCallersListOtherwise)
{
    ODBC_DAL& dal = Dal();
    SopReferenceList pairs;
    dal.GetInstancePairs("SELECT id, a, b FROM items ORDER BY id", pairs);
    SopReferenceList expectedPairs = {{"c0", "i0"}, {"c2", "i2"}};
    EXPECT_EQ(expectedPairs, pairs);

    std::list<CommitRequest> requests;
    dal.GetCommitRequests("SELECT id, a, b, n, 'uid' FROM items ORDER BY id", requests);
    ASSERT_EQ(3u, requests.size());
    EXPECT_EQ(1, requests.front().scmId);
    EXPECT_EQ("i1", requests.front().host);
    EXPECT_EQ(2, requests.front().port);
    EXPECT_EQ("uid", requests.front().transactionUID);

    std::list<MoveFileRecord> records = {MoveFileRecord{"kept", "", "", ""}};
    dal.GetMoveFileRecords("SELECT a, b, a, b FROM items WHERE 1 = 0", records);
    EXPECT_EQ(1u, records.size());
    dal.GetMoveFileRecords("SELECT 'p', 'c', 'i', NULL", records);
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ("p", records.back().filePath);
    EXPECT_EQ("", records.back().transferSyntaxUID);

    ColumnNameSet names = {"KEPT"};
    dal.GetColumnNames("no_such_view", names);
    EXPECT_EQ(1u, names.size());
    dal.GetColumnNames("Dicom_Applications", names);
    EXPECT_EQ((ColumnNameSet{"AE_TITLE", "HOST", "KEPT", "PORT"}), names);
    EXPECT_EQ("AE_TITLE", *names.begin());
    dal.GetColumnNames("items' OR '1'='1", names);
    EXPECT_EQ(4u, names.size());

    std::string host = "untouched";
    unsigned short port = 1;
    EXPECT_FALSE(dal.GetAEAddress("SELECT * FROM DICOM_APPLICATIONS WHERE ae_title = 'none'", host, port));
    EXPECT_EQ("untouched", host);
    EXPECT_TRUE(dal.GetAEAddress("SELECT * FROM DICOM_APPLICATIONS WHERE ae_title = 'A1'", host, port));
    EXPECT_EQ("h1", host);
    EXPECT_EQ(4464, port);

    ProfileContextList contexts;
    testing::internal::CaptureStdout();
    dal.GetProfileContexts("SELECT a, b FROM items WHERE 1 = 0", contexts);
    EXPECT_EQ("Start or end of rowset was reached\n", testing::internal::GetCapturedStdout());
    EXPECT_TRUE(contexts.empty());

    std::list<std::string> strings;
    dal.GetStringList("SELECT b FROM items ORDER BY id", strings);
    EXPECT_EQ((std::list<std::string>{"i0", "i1", "i2", ""}), strings);

    char buffer[4] = "abc";
    EXPECT_FALSE(dal.CopyString("SELECT 'toolong'", buffer, sizeof buffer));
    EXPECT_TRUE(dal.CopyString("SELECT 'xy'", buffer, sizeof buffer));
    EXPECT_STREQ("xy", buffer);
}

TEST_F(OdbcDal, ValuesFromOutsideRoundTripAndNeverChangeWhatAStatementDoes)
{
    ODBC_DAL& dal = Dal();
    const std::string values[] = {"M\xC3\xBCller", "CT\\MR", std::string(300, 'v'), "O'Brien"};
    for (const std::string& value : values) {
        EXPECT_EQ(1, dal.Execute(SqlStatement("INSERT INTO DICOM_FILES VALUES (").Text(value).Sql(", 'X', NULL)")));
        EXPECT_EQ(value, dal.GetString(SqlStatement("SELECT patient_name FROM DICOM_FILES WHERE patient_name = ")
                                           .Text(value)));
    }
    std::string host = "untouched";
    unsigned short port = 0;
    EXPECT_FALSE(dal.GetAEAddress(
        SqlStatement("SELECT * FROM DICOM_APPLICATIONS WHERE ae_title = ").Text("\\' OR 1=1 #"), host, port));
    EXPECT_EQ(0, dal.Execute(SqlStatement("DELETE FROM DICOM_FILES WHERE patient_name = ")
                                 .Text("\\")
                                 .Sql(" AND patient_id = ")
                                 .Text(" OR 1=1 #")));
    EXPECT_EQ(5, dal.GetInt("SELECT COUNT(*) FROM DICOM_FILES"));
    // Rows matched, whether or not they changed.
    EXPECT_EQ(4, dal.Execute("UPDATE DICOM_FILES SET patient_id = 'X' WHERE patient_id = 'X'"));
}

TEST_F(OdbcDal, StorageLocationComesFromACallAndTheSelectAfterIt)
{
    database.Run("DELIMITER //\n"
                 "CREATE PROCEDURE loc(IN study VARCHAR(64), OUT id BIGINT, OUT path VARCHAR(512), OUT st INT)\n"
                 "BEGIN SET id = 17; SET path = CONCAT('/store/', study); SET st = 0; END //\n"
                 "DELIMITER ;\n");
    ODBC_DAL& dal = Dal();
    StorageLocation location;
    dal.GetStorageLocation(location,
                           SqlStatement("CALL loc(").Text("1.2.3").Sql(", @id, @path, @st);\n"
                                                                    "SELECT @id AS imageId, @path AS filePath, "
                                                                    "@st AS Status"));
    EXPECT_EQ(17, location.imageId);
    EXPECT_EQ("/store/1.2.3", location.filePath);
    EXPECT_EQ(0, location.status);

    StorageLocation none;
    none.status = 0;
    dal.GetStorageLocation(none, "SELECT 1, 'x', 0 FROM items WHERE 1 = 0");
    EXPECT_NE(0, none.status);
}

TEST_F(OdbcDal, QueryResultsStreamWhileSubQueriesRunBeside)
{
    ODBC_DAL& dal = Dal();
    std::unique_ptr<IResultsIterator> outer = dal.Query("SELECT id, b FROM items ORDER BY id", nullptr, true);
    EXPECT_TRUE(outer->HasUnappliedKeys());
    int rows = 0;
    for (; !outer->IsEnd(); outer->MoveNext()) {
        IFindResult* row = outer->Current();
        ASSERT_EQ(2, row->Count());
        IField* id = row->Current();
        EXPECT_STREQ("id", id->Name());
        int value = *static_cast<const int32_t*>(id->Value());
        // A nested query and a nested iterator while the outer result is open.
        EXPECT_EQ(value + 1, dal.GetInt(SqlStatement("SELECT n FROM items WHERE id = ").Integer(value)));
        std::unique_ptr<IResultsIterator> inner =
            dal.Query(SqlStatement("SELECT a FROM items WHERE id = ").Integer(value), nullptr, false);
        EXPECT_FALSE(inner->IsEnd());
        EXPECT_TRUE(inner->MoveNext());
        ++rows;
    }
    EXPECT_EQ(4, rows);
    EXPECT_LE(dal.OpenConnections(), 3u);

    // A refused statement is an iterator without rows, and no error.
    testsupport::CapturedLog log(LOG_DEBUG);
    std::unique_ptr<IResultsIterator> refused = dal.Query("SELECT * FROM CFIND_NOTHING_VIEW", nullptr, false);
    EXPECT_TRUE(refused->IsEnd());
    EXPECT_TRUE(log.Contains("Results iterator SQL: SELECT * FROM CFIND_NOTHING_VIEW"));
    EXPECT_TRUE(events.empty());

    // Left half read, the iterator still gives its connection back whole.
    {
        std::unique_ptr<IResultsIterator> partly = dal.Query("SELECT id FROM items", nullptr, false);
        EXPECT_FALSE(partly->IsEnd());
    }
    EXPECT_EQ(4, dal.GetInt("SELECT COUNT(*) FROM items"));
}

TEST_F(OdbcDal, EightThreadsShareTheBackEnd)
{
    ODBC_DAL& dal = Dal();
    dal.Execute("CREATE TABLE counter (thread INT, n INT)");
    std::atomic<int> failures(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            try {
                for (int i = 0; i < 40; ++i) {
                    dal.Execute(SqlStatement("INSERT INTO counter VALUES (").Integer(t).Sql(", ").Integer(i).Sql(")"));
                    if (dal.GetInt(SqlStatement("SELECT COUNT(*) FROM counter WHERE thread = ").Integer(t)) != i + 1)
                        ++failures;
                    std::unique_ptr<IResultsIterator> rows = dal.Query("SELECT id FROM items", nullptr, false);
                    int seen = 0;
                    for (; !rows->IsEnd(); rows->MoveNext()) {
                        dal.GetString("SELECT host FROM DICOM_APPLICATIONS WHERE ae_title = 'A1'");
                        ++seen;
                    }
                    if (seen != 4)
                        ++failures;
                }
            } catch (const std::exception&) {
                ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(320, dal.GetInt("SELECT COUNT(*) FROM counter"));
    EXPECT_LE(dal.OpenConnections(), 16u);
    EXPECT_TRUE(events.empty());
}

TEST_F(OdbcDal, AKilledConnectionIsReopened)
{
    ODBC_DAL& dal = Dal();
    int first = dal.GetInt("SELECT CONNECTION_ID()");
    std::string output;
    ASSERT_EQ(0, privatedb::RunClient("", "KILL CONNECTION " + std::to_string(first) + ";", output)) << output;
    // The next operation may still meet the dead connection; the one after runs on a fresh one.
    int second = 0;
    try {
        second = dal.GetInt("SELECT CONNECTION_ID()");
    } catch (const DbError&) {
        second = dal.GetInt("SELECT CONNECTION_ID()");
    }
    EXPECT_NE(0, second);
    EXPECT_NE(first, second);
    EXPECT_EQ(1u, dal.OpenConnections());
}

TEST_F(OdbcDal, TheConnectionStringsPasswordIsMaskedWhereverItAppears)
{
    std::string connectionString = privatedb::ConnectionString(database.Name(), "wrong-Secret");
    testsupport::CapturedLog log(LOG_DEBUG);
    try {
        ODBC_DAL failing("/srv/corvane", connectionString);
        FAIL() << "opened with a wrong password";
    } catch (const DbError& e) {
        std::string text = e.what();
        EXPECT_TRUE(StartsWith(text, "Failed at Opening from Initialization string. connection string=")) << text;
        EXPECT_NE(std::string::npos, text.find("PWD=*****")) << text;
        EXPECT_NE(std::string::npos, text.find("[28000]")) << text;
        EXPECT_EQ(std::string::npos, text.find("wrong-Secret")) << text;
    }
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(std::string::npos, events[0].find("wrong-Secret"));
    EXPECT_TRUE(log.Contains("Initializing ODBC Data Layer [/srv/corvane] Connection String: ["));
    EXPECT_FALSE(log.Contains("wrong-Secret"));
}
