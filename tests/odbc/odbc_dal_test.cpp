/*
 * Runs the ODBC back end against a scratch MySQL-family database and checks what each read, list,
 * write, transaction and iterator call gives back, and what it reports through the event-104
 * reporter that the base fixture installs. The derived fixture adds three small tables whose rows
 * hold the edge cases (a NULL host, a port above 65535, an empty column, a NULL column), and its
 * ExpectDbError ties each thrown DbError to exactly one reported event with the same text. The
 * back end opens only on the first Dal() call, so a test can prepare the database before the
 * connection string is first used. Other tests kill connections or hold locks through a separate
 * command-line client to show reconnection, rollback and conflict handling.
 */
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "odbc_dal_fixture.h"
#include "plugin/dal/resource_shortage.h"
#include "support/test_support.h"

namespace {

// Compares at most prefix.size() characters from the start of text, so a text shorter than the
// prefix compares unequal: "abc" against "abcd" gives false.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// Adds the tables most tests read; the rows are picked so each getter meets no row, several rows,
// NULLs, empty strings and out-of-range numbers.
class OdbcDal : public OdbcDalTest {
protected:
    void SetUp() override
    {
        // Runs first so the error reporter is installed and the profile tables exist before
        // anything here touches the database.
        OdbcDalTest::SetUp();
        // A1's port 70000 does not fit an unsigned short, A2's host is NULL, items row 1 has an
        // empty a and row 3 a NULL b; the list tests rely on exactly these rows.
        database.Run(
            "CREATE TABLE DICOM_APPLICATIONS (ae_title VARCHAR(64) PRIMARY KEY, host VARCHAR(64), port INT);"
            "INSERT INTO DICOM_APPLICATIONS VALUES ('A1', 'h1', 70000), ('A2', NULL, 5), ('A3', 'h3', 6);"
            "CREATE TABLE items (id INT, a VARCHAR(64), b VARCHAR(64), n INT);"
            "INSERT INTO items VALUES (0, 'c0', 'i0', 1), (1, '', 'i1', 2), (2, 'c2', 'i2', 3), (3, 'c3', NULL, 4);"
            "CREATE TABLE DICOM_FILES (patient_name VARCHAR(400), patient_id VARCHAR(64), rel_path VARCHAR(512));"
            "INSERT INTO DICOM_FILES VALUES ('Doe', 'P1', 'a/b');");
    }

    // Expects the operation to throw DbError and to report exactly one event carrying the same
    // text, and returns the message so the caller can check its wording; any other exception type
    // passes straight through.
    std::string ExpectDbError(const std::function<void()>& operation)
    {
        size_t before = events.size();
        try {
            operation();
        } catch (const DbError& e) {
            EXPECT_EQ(before + 1, events.size());
            // Compares only when exactly one event was added, so back() is never read from an
            // empty or unchanged list.
            if (events.size() == before + 1) {
                EXPECT_EQ(e.what(), events.back());
            }
            return e.what();
        }
        // Reached only when the operation returned normally, which counts as a failure here.
        ADD_FAILURE() << "no DbError";
        return std::string();
    }
};

}  // namespace

TEST_F(OdbcDal, SingleValuesByRowCount)
{
    ODBC_DAL& dal = Dal();
    // The back end names itself for both families and has no association configuration of its own.
    EXPECT_STREQ("mssql/mysql", dal.GetName());
    EXPECT_TRUE(static_cast<DAL&>(dal).IsMySqlFamily());
    EXPECT_EQ(nullptr, dal.GetAssociationConfiguration());

    // No row, one row, two rows (the first counts), a NULL column (a cleared value).
    EXPECT_EQ("", dal.GetString("SELECT host FROM DICOM_APPLICATIONS WHERE ae_title = 'none'"));
    // With no WHERE the two-row result is ordered, and only the first row's value is used.
    EXPECT_EQ("h1", dal.GetString("SELECT host FROM DICOM_APPLICATIONS WHERE ae_title = 'A1'"));
    EXPECT_EQ("h1", dal.GetString("SELECT host FROM DICOM_APPLICATIONS ORDER BY ae_title"));
    EXPECT_EQ("", dal.GetString("SELECT host FROM DICOM_APPLICATIONS WHERE ae_title = 'A2'"));
    EXPECT_EQ(0, dal.GetInt("SELECT port FROM DICOM_APPLICATIONS WHERE ae_title = 'none'"));
    // Ordering by ae_title makes A1 the first row, so its 70000 is returned; it fits an int even
    // though it overflows a port.
    EXPECT_EQ(70000, dal.GetInt("SELECT port FROM DICOM_APPLICATIONS ORDER BY ae_title"));
    EXPECT_EQ(0, dal.GetInt("SELECT NULL"));
    // The integer getter keeps the low 32 bits: 5000000001 minus 4294967296 is 705032705.
    EXPECT_EQ(705032705, dal.GetInt("SELECT 5000000001"));
    EXPECT_TRUE(dal.Exists("SELECT 1 FROM DICOM_APPLICATIONS"));
    EXPECT_FALSE(dal.Exists("SELECT 1 FROM DICOM_APPLICATIONS WHERE 1 = 0"));
    EXPECT_EQ(7, dal.GetRequiredInt("SELECT 7"));
    EXPECT_EQ("x", dal.GetRequiredString("SELECT 'x'"));
    // A 300-character literal quoted by Text comes back whole from the long-string getter.
    EXPECT_EQ(std::string(300, 'L'), dal.GetRequiredLongString(SqlStatement("SELECT ").Text(std::string(300, 'L'))));
    // No row, NULL and overflow are all answers, not failures, so nothing has been reported so
    // far.
    EXPECT_TRUE(events.empty());

    // Built with Text so Display() shows the statement as sent, and the expected message is built
    // from that same display form.
    SqlStatement missing("SELECT host FROM DICOM_APPLICATIONS WHERE ae_title = ");
    missing.Text("none");
    EXPECT_TRUE(StartsWith(ExpectDbError([&] { dal.GetRequiredString(missing); }),
                           "error no results from query: " + missing.Display()));
    // Each required getter words an empty result differently: the integer one passes on the
    // driver's rowset message.
    EXPECT_TRUE(StartsWith(ExpectDbError([&] { dal.GetRequiredInt("SELECT 1 FROM items WHERE 1 = 0"); }),
                           "Start or end of rowset was reached"));
    EXPECT_TRUE(StartsWith(ExpectDbError([&] { dal.GetRequiredLongString("SELECT 1 FROM items WHERE 1 = 0"); }),
                           "error no results from sql command:SELECT 1"));
    // A syntax error's message names the statement and carries SQLSTATE 42000 in brackets.
    std::string syntax = ExpectDbError([&] { dal.Execute("SELEC 1"); });
    EXPECT_TRUE(StartsWith(syntax, "error in performing sql command:SELEC 1 [42000]")) << syntax;
    EXPECT_TRUE(StartsWith(ExpectDbError([&] { dal.GetString("SELECT * FROM no_such_table"); }),
                           "error in performing sql command:SELECT * FROM no_such_table ["));

    testing::internal::CaptureStderr();
    // With no row the id is -1 and a line goes to standard error.
    EXPECT_EQ(-1, dal.GetTransactionId("SELECT 1 FROM items WHERE 1 = 0", "1.2.3"));
    EXPECT_EQ("Transaction UID: 1.2.3 not found in database.\n", testing::internal::GetCapturedStderr());
    // Otherwise the first column's value is the id.
    EXPECT_EQ(3, dal.GetTransactionId("SELECT 3", "1.2.3"));

    const struct {
        const char* sql;
        bool flag;
    } flags[] = {{"SELECT '0'", false}, {"SELECT '1'", true}, {"SELECT '2'", true}, {"SELECT ''", true},
                 {"SELECT 1 FROM items WHERE 1 = 0", false}, {"SELEC broken", false}};
    size_t before = events.size();
    for (const auto& f : flags)
        EXPECT_EQ(f.flag, dal.GetFlag(f.sql)) << f.sql;
    // GetFlag swallows the broken statement without reporting it.
    EXPECT_EQ(before, events.size());
}

TEST_F(OdbcDal, ListsSkipWhatTheyShouldAndLeaveTheCallersListOtherwise)
{
    ODBC_DAL& dal = Dal();
    SopReferenceList pairs;
    // Row 1 (empty a) and row 3 (NULL b) are dropped, leaving the pairs from rows 0 and 2.
    dal.GetInstancePairs("SELECT id, a, b FROM items ORDER BY id", pairs);
    SopReferenceList expectedPairs = {{"c0", "i0"}, {"c2", "i2"}};
    EXPECT_EQ(expectedPairs, pairs);

    std::list<CommitRequest> requests;
    dal.GetCommitRequests("SELECT id, a, b, n, 'uid' FROM items ORDER BY id", requests);
    // Three of the four rows come back and the first kept has id 1, so the id-0 row is the one
    // left out; the NULL b of row 3 does not drop it.
    ASSERT_EQ(3u, requests.size());
    EXPECT_EQ(1, requests.front().scmId);
    EXPECT_EQ("i1", requests.front().host);
    EXPECT_EQ(2, requests.front().port);
    EXPECT_EQ("uid", requests.front().transactionUID);

    // The list already holds one record: a result without rows must leave it as it is.
    std::list<MoveFileRecord> records = {MoveFileRecord{"kept", "", "", ""}};
    dal.GetMoveFileRecords("SELECT a, b, a, b FROM items WHERE 1 = 0", records);
    EXPECT_EQ(1u, records.size());
    // A second call appends rather than replacing, and the NULL fourth column becomes an empty
    // transfer syntax.
    dal.GetMoveFileRecords("SELECT 'p', 'c', 'i', NULL", records);
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ("p", records.back().filePath);
    EXPECT_EQ("", records.back().transferSyntaxUID);

    // A table of the same name in another database lists nothing here.
    std::string other = database.Name().substr(0, 50) + "_other", output;
    ASSERT_EQ(0, privatedb::RunClient("", "CREATE DATABASE IF NOT EXISTS " + other + "; CREATE TABLE IF NOT EXISTS " +
                                              other + ".DICOM_APPLICATIONS (elsewhere INT);",
                                      output))
        << output;
    // Names are merged into the caller's set; an unknown view adds nothing and removes nothing.
    ColumnNameSet names = {"KEPT"};
    dal.GetColumnNames("no_such_view", names);
    EXPECT_EQ(1u, names.size());
    // The table name is matched without regard to case, names come back in upper case, and the
    // other database's ELSEWHERE column is not among them.
    dal.GetColumnNames("Dicom_Applications", names);
    EXPECT_EQ((ColumnNameSet{"AE_TITLE", "HOST", "KEPT", "PORT"}), names);
    // The set is ordered, so AE_TITLE sorts before KEPT.
    EXPECT_EQ("AE_TITLE", *names.begin());
    // A name carrying quotes and OR matches no table, so the set keeps its four entries.
    dal.GetColumnNames("items' OR '1'='1", names);
    EXPECT_EQ(4u, names.size());
    // Cleanup only; its result is not checked.
    privatedb::RunClient("", "DROP DATABASE " + other + ";", output);

    std::string host = "untouched";
    unsigned short port = 1;
    // Without a row the call returns false and leaves host and port as the caller set them.
    EXPECT_FALSE(dal.GetAEAddress("SELECT * FROM DICOM_APPLICATIONS WHERE ae_title = 'none'", host, port));
    EXPECT_EQ("untouched", host);
    EXPECT_TRUE(dal.GetAEAddress("SELECT * FROM DICOM_APPLICATIONS WHERE ae_title = 'A1'", host, port));
    EXPECT_EQ("h1", host);
    // A1's port 70000 is narrowed to 16 bits: 70000 minus 65536 is 4464.
    EXPECT_EQ(4464, port);

    ProfileContextList contexts;
    testing::internal::CaptureStdout();
    dal.GetProfileContexts("SELECT a, b FROM items WHERE 1 = 0", contexts);
    // A result without rows prints the driver's message to standard output, not as a reported
    // event, and adds no context.
    EXPECT_EQ("Start or end of rowset was reached\n", testing::internal::GetCapturedStdout());
    EXPECT_TRUE(contexts.empty());

    std::list<std::string> strings;
    dal.GetStringList("SELECT b FROM items ORDER BY id", strings);
    // Unlike the pair list, a NULL here is kept as an empty string.
    EXPECT_EQ((std::list<std::string>{"i0", "i1", "i2", ""}), strings);

    KeyOrderList keys;
    // The first column fills number and the second mark: id 0 with n 1 gives mark 0, id 1 with n 2
    // gives number 1 and mark 1.
    dal.GetKeyOrderList(keys, "SELECT id, n - 1 FROM items WHERE id < 2 ORDER BY id");
    ASSERT_EQ(2u, keys.size());
    EXPECT_EQ(0, keys.front().mark);
    EXPECT_EQ(1, keys.back().number);
    EXPECT_EQ(1, keys.back().mark);

    WorkQueueTask task;
    task.field6 = "old";
    dal.GetWorkQueueTask(task, "SELECT 1, 2, 3, 4, 5, 'six', 7, 'eight'");
    EXPECT_EQ(5, task.field5);
    EXPECT_EQ("six", task.field6);
    EXPECT_EQ("eight", task.field8);
    // With no row every field is reset to its default instead of keeping the previous values.
    dal.GetWorkQueueTask(task, "SELECT 1, 2, 3, 4, 5, 'six', 7, 'eight' FROM items WHERE 1 = 0");
    EXPECT_EQ(0, task.field1);
    EXPECT_EQ("", task.field6);

    std::string ae = "x";
    host = "x";
    // Fills host, title and port from one row of the application table.
    dal.GetAETitleEntry("SELECT * FROM DICOM_APPLICATIONS WHERE ae_title = 'A3'", host, ae, port);
    EXPECT_EQ("A3", ae);
    EXPECT_EQ("h3", host);
    EXPECT_EQ(6, port);
    unsigned short root = 9;
    // No row gives false and leaves the caller's root id at 9.
    EXPECT_FALSE(dal.GetAEStorageRootId("SELECT 'A', 1 FROM items WHERE 1 = 0", root));
    EXPECT_EQ(9, root);
    // The second column is narrowed to 16 bits: 65537 minus 65536 is 1.
    EXPECT_TRUE(dal.GetAEStorageRootId("SELECT 'A', 65537", root));
    EXPECT_EQ(1, root);

    char buffer[4] = "abc";
    // "toolong" needs 8 bytes with its terminator and the buffer holds 4, so the copy is refused.
    EXPECT_FALSE(dal.CopyString("SELECT 'toolong'", buffer, sizeof buffer));
    // "xy" needs 3 bytes with its terminator and fits.
    EXPECT_TRUE(dal.CopyString("SELECT 'xy'", buffer, sizeof buffer));
    EXPECT_STREQ("xy", buffer);
}

TEST_F(OdbcDal, ValuesFromOutsideRoundTripAndNeverChangeWhatAStatementDoes)
{
    ODBC_DAL& dal = Dal();
    // A UTF-8 name, a backslash, a 300-character value and an apostrophe: each must be stored and
    // matched exactly as given.
    const std::string values[] = {"M\xC3\xBCller", "CT\\MR", std::string(300, 'v'), "O'Brien"};
    for (const std::string& value : values) {
        // Each insert reports one affected row.
        EXPECT_EQ(1, dal.Execute(SqlStatement("INSERT INTO DICOM_FILES VALUES (").Text(value).Sql(", 'X', NULL)")));
        EXPECT_EQ(value, dal.GetString(SqlStatement("SELECT patient_name FROM DICOM_FILES WHERE patient_name = ")
                                           .Text(value)));
    }
    std::string host = "untouched";
    unsigned short port = 0;
    // The backslash, quote and comment stay inside the literal, so no application is titled that
    // and nothing is found.
    EXPECT_FALSE(dal.GetAEAddress(
        SqlStatement("SELECT * FROM DICOM_APPLICATIONS WHERE ae_title = ").Text("\\' OR 1=1 #"), host, port));
    // Both texts stay literals, so no row matches and nothing is deleted.
    EXPECT_EQ(0, dal.Execute(SqlStatement("DELETE FROM DICOM_FILES WHERE patient_name = ")
                                 .Text("\\")
                                 .Sql(" AND patient_id = ")
                                 .Text(" OR 1=1 #")));
    // The one seeded row plus the four inserted ones.
    EXPECT_EQ(5, dal.GetInt("SELECT COUNT(*) FROM DICOM_FILES"));
    // Rows matched, whether or not they changed.
    EXPECT_EQ(4, dal.Execute("UPDATE DICOM_FILES SET patient_id = 'X' WHERE patient_id = 'X'"));
}

TEST_F(OdbcDal, StorageLocationComesFromACallAndTheSelectAfterIt)
{
    // Created through the scratch database before Dal() first opens the back end.
    database.Run("DELIMITER //\n"
                 "CREATE PROCEDURE loc(IN study VARCHAR(64), OUT id BIGINT, OUT path VARCHAR(512), OUT st INT)\n"
                 "BEGIN SET id = 17; SET path = CONCAT('/store/', study); SET st = 0; END //\n"
                 "DELIMITER ;\n");
    ODBC_DAL& dal = Dal();
    StorageLocation location;
    // The CALL sets session variables and the SELECT in the same statement text reads them back;
    // the location is filled from the SELECT's columns.
    dal.GetStorageLocation(location,
                           SqlStatement("CALL loc(").Text("1.2.3").Sql(", @id, @path, @st);\n"
                                                                    "SELECT @id AS imageId, @path AS filePath, "
                                                                    "@st AS Status"));
    EXPECT_EQ(17, location.imageId);
    EXPECT_EQ("/store/1.2.3", location.filePath);
    EXPECT_EQ(0, location.status);

    StorageLocation none;
    none.status = 0;
    // A result without rows must not leave the status at success.
    dal.GetStorageLocation(none, "SELECT 1, 'x', 0 FROM items WHERE 1 = 0");
    EXPECT_NE(0, none.status);
}

TEST_F(OdbcDal, QueryResultsAreReadAheadAndAFailingStatementThrows)
{
    ODBC_DAL& dal = Dal();
    // The third argument true is what makes HasUnappliedKeys report true on this iterator.
    std::unique_ptr<IResultsIterator> outer = dal.Query("SELECT id, b FROM items ORDER BY id", nullptr, true);
    EXPECT_TRUE(outer->HasUnappliedKeys());
    int rows = 0;
    for (; !outer->IsEnd(); outer->MoveNext()) {
        IFindResult* row = outer->Current();
        ASSERT_EQ(2, row->Count());
        IField* id = row->Current();
        EXPECT_STREQ("id", id->Name());
        // The id column comes back as a 32-bit integer behind the field's value pointer.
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
    // The outer iterator, the nested iterator and the nested single read need no more than three
    // connections between them.
    EXPECT_LE(dal.OpenConnections(), 3u);

    // A refused statement is never an answer without rows: it throws the database's reason, and its
    // event names the statement.
    testsupport::CapturedLog log(LOG_DEBUG);
    try {
        dal.Query("SELECT * FROM CFIND_NOTHING_VIEW", nullptr, false);
        ADD_FAILURE() << "a refused statement gave results";
    } catch (const std::exception& e) {
        // The thrown text is the database's own reason, beginning with "Table ", with no driver
        // prefixes in front.
        EXPECT_NE(std::string::npos, std::string(e.what()).find("doesn't exist")) << e.what();
        EXPECT_EQ(0u, std::string(e.what()).find("Table ")) << "the reason without the driver's prefixes";
    }
    // The statement still reaches the debug log even though it was refused.
    EXPECT_TRUE(log.Contains("Results iterator SQL: SELECT * FROM CFIND_NOTHING_VIEW"));
    ASSERT_EQ(1u, events.size());
    EXPECT_NE(std::string::npos, events[0].find("error in performing sql command:SELECT * FROM CFIND_NOTHING_VIEW"))
        << events[0];
    // Cleared so the later checks count only their own events.
    events.clear();

    // More values than one statement binds: refused before it is sent.
    SqlStatement longList("SELECT id FROM items WHERE id IN (");
    // 70001 integers in one IN list.
    for (int i = 0; i < 70001; ++i)
        longList.Sql(i ? ", " : "").Integer(i);
    longList.Sql(")");
    EXPECT_THROW(dal.Query(longList, nullptr, false), ResourceShortage);

    // Left half read, the iterator still gives its connection back whole.
    {
        // Destroyed after reading only its first row.
        std::unique_ptr<IResultsIterator> partly = dal.Query("SELECT id FROM items", nullptr, false);
        EXPECT_FALSE(partly->IsEnd());
    }
    // The next statement still runs and sees every row.
    EXPECT_EQ(4, dal.GetInt("SELECT COUNT(*) FROM items"));
}

TEST_F(OdbcDal, EightThreadsShareTheBackEnd)
{
    ODBC_DAL& dal = Dal();
    dal.Execute("CREATE TABLE counter (thread INT, n INT)");
    std::atomic<int> failures(0);
    std::vector<std::thread> threads;
    // Eight threads each run 40 rounds of insert, count and a nested read over one back end.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            try {
                for (int i = 0; i < 40; ++i) {
                    dal.Execute(SqlStatement("INSERT INTO counter VALUES (").Integer(t).Sql(", ").Integer(i).Sql(")"));
                    // Each thread sees its own insert at once: after round i it has i + 1 rows.
                    if (dal.GetInt(SqlStatement("SELECT COUNT(*) FROM counter WHERE thread = ").Integer(t)) != i + 1)
                        ++failures;
                    std::unique_ptr<IResultsIterator> rows = dal.Query("SELECT id FROM items", nullptr, false);
                    int seen = 0;
                    for (; !rows->IsEnd(); rows->MoveNext()) {
                        // A single read nested in an open iteration on the same thread.
                        dal.GetString("SELECT host FROM DICOM_APPLICATIONS WHERE ae_title = 'A1'");
                        ++seen;
                    }
                    // items holds four rows; fewer or more means iteration lost or repeated rows
                    // under load.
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
    // 8 threads times 40 inserts gives 320 rows.
    EXPECT_EQ(320, dal.GetInt("SELECT COUNT(*) FROM counter"));
    // Two connections per thread at most: one for the iterator, one for the nested read.
    EXPECT_LE(dal.OpenConnections(), 16u);
    EXPECT_TRUE(events.empty());
}

TEST_F(OdbcDal, AKilledConnectionIsReopened)
{
    ODBC_DAL& dal = Dal();
    int first = dal.GetInt("SELECT CONNECTION_ID()");
    std::string output;
    // Killed from a separate client while the back end holds it idle.
    ASSERT_EQ(0, privatedb::RunClient("", "KILL CONNECTION " + std::to_string(first) + ";", output)) << output;
    // The idle connection is found dead before it is handed out: the next operation runs on a new one.
    int second = dal.GetInt("SELECT CONNECTION_ID()");
    // Replacing a dead idle connection is not a failure, so nothing is reported.
    EXPECT_TRUE(events.empty());
    EXPECT_NE(first, second);
    EXPECT_EQ(1u, dal.OpenConnections());

    // Lost in the middle of a statement: that operation fails, the next one runs on a new connection.
    std::atomic<bool> failed(false);
    std::thread sleeper([&] {
        try {
            // The alias lets the killing client find this statement in the process list.
            dal.GetInt("SELECT SLEEP(60) AS killed_in_the_middle");
        } catch (const DbError&) {
            failed = true;
        }
    });
    bool killed = false;
    // Up to 200 attempts 50 milliseconds apart, about ten seconds for the statement to appear.
    for (int attempt = 0; attempt < 200 && !killed; ++attempt) {
        // The client prints one KILL statement per matching connection, and that output is then
        // run as SQL.
        killed = privatedb::RunClient("--skip-column-names",
                                      "SELECT CONCAT('KILL CONNECTION ', ID, ';') FROM INFORMATION_SCHEMA.PROCESSLIST "
                                      "WHERE INFO LIKE 'SELECT SLEEP(60) AS killed%';",
                                      output) == 0 &&
                 output.find("KILL CONNECTION") != std::string::npos;
        if (killed)
            ASSERT_EQ(0, privatedb::RunClient("", output, output)) << output;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    sleeper.join();
    ASSERT_TRUE(killed);
    // The statement whose connection died fails with DbError.
    EXPECT_TRUE(failed.load());
    // That single failure is the one reported event.
    EXPECT_EQ(1u, events.size());
    EXPECT_NE(second, dal.GetInt("SELECT CONNECTION_ID()"));
    // The dead connection is not kept: one stays open.
    EXPECT_EQ(1u, dal.OpenConnections());
}

TEST_F(OdbcDal, TransactionsBeginAgainOnANewConnectionWhenTheirIdleOneWasKilledAndWorkOutsideOneCommitsAtOnce)
{
    ODBC_DAL& dal = Dal();
    std::string output;
    // Counted from another client, so only committed rows are seen.
    auto rowsSeenOutside = [&](const std::string& where) {
        EXPECT_EQ(0, privatedb::RunClient("--skip-column-names " + database.Name(),
                                          "SELECT COUNT(*) FROM items WHERE " + where + ";", output))
            << output;
        return std::atoi(output.c_str());
    };
    int first = 0;
    {
        std::unique_ptr<DalTransaction> transaction = dal.BeginTransaction();
        dal.Execute("INSERT INTO items VALUES (10, 'in', 'work', 0)");
        first = dal.GetInt("SELECT CONNECTION_ID()");
        // The uncommitted insert is invisible outside.
        EXPECT_EQ(0, rowsSeenOutside("id = 10"));
        transaction->Commit();
    }
    EXPECT_EQ(1, rowsSeenOutside("id = 10"));
    {
        std::unique_ptr<DalTransaction> transaction = dal.BeginTransaction();
        // The transaction ends without Commit, and the zero count for id 11 below shows it was
        // rolled back.
        dal.Execute("INSERT INTO items VALUES (11, 'rolled', 'back', 0)");
    }
    // Outside a transaction, on the connection the transactions left: each statement holds at once.
    dal.Execute("INSERT INTO items VALUES (12, 'alone', 'x', 0)");
    // Work outside a transaction reuses the connection the transactions ran on.
    EXPECT_EQ(first, dal.GetInt("SELECT CONNECTION_ID()"));
    EXPECT_EQ(0, rowsSeenOutside("id = 11"));
    EXPECT_EQ(1, rowsSeenOutside("id = 12"));

    // Killed while idle, between two transactions: the next transaction's first statement finds it
    // gone, nothing of the work has run, and the transaction begins again on a new connection.
    {
        std::unique_ptr<DalTransaction> transaction = dal.BeginTransaction();
        dal.Execute("INSERT INTO items VALUES (16, 'before', 'kill', 0)");
        transaction->Commit();
    }
    // Killed only after the committed transaction has handed its connection back idle.
    ASSERT_EQ(0, privatedb::RunClient("", "KILL CONNECTION " + std::to_string(first) + ";", output)) << output;
    {
        std::unique_ptr<DalTransaction> transaction = dal.BeginTransaction();
        dal.Execute("INSERT INTO items VALUES (13, 'after', 'kill', 0)");
        // The transaction moved to a new connection.
        EXPECT_NE(first, dal.GetInt("SELECT CONNECTION_ID()"));
        transaction->Commit();
    }
    EXPECT_EQ(1, rowsSeenOutside("id = 13"));
    // Reopening before any work ran is not reported.
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(1u, dal.OpenConnections());

    // Killed after the first statement: the transaction fails and its work is undone.
    int second = 0;
    try {
        std::unique_ptr<DalTransaction> transaction = dal.BeginTransaction();
        dal.Execute("INSERT INTO items VALUES (14, 'lost', 'work', 0)");
        second = dal.GetInt("SELECT CONNECTION_ID()");
        ASSERT_EQ(0, privatedb::RunClient("", "KILL CONNECTION " + std::to_string(second) + ";", output)) << output;
        // This statement finds the connection gone and throws, so Commit is never reached.
        dal.Execute("INSERT INTO items VALUES (15, 'lost', 'work', 0)");
        transaction->Commit();
        ADD_FAILURE() << "a transaction went on on a killed connection";
    } catch (const DbError&) {
    }
    // The insert made before the kill is undone along with the failed one.
    EXPECT_EQ(0, rowsSeenOutside("id IN (14, 15)"));
    EXPECT_NE(second, dal.GetInt("SELECT CONNECTION_ID()"));
}

TEST_F(OdbcDal, ARowRefusedByAUniqueKeyIsAnAnswerAndAnyOtherRefusalAFailure)
{
    ODBC_DAL& dal = Dal();
    database.Run("CREATE TABLE keyed (k VARCHAR(64) NOT NULL, UNIQUE KEY keyed_k (k));");
    // Quoted builds the literal for the key.
    auto insert = [](const std::string& k) { return SqlStatement("INSERT INTO keyed VALUES (").Quoted(k).Sql(")"); };
    EXPECT_TRUE(dal.InsertUnlessDuplicate(insert("a")));
    // The second insert of the same key returns false and throws nothing.
    EXPECT_FALSE(dal.InsertUnlessDuplicate(insert("a")));
    // In a transaction the refused statement alone is undone: the work before it still commits.
    {
        std::unique_ptr<DalTransaction> transaction = dal.BeginTransaction();
        EXPECT_TRUE(dal.InsertUnlessDuplicate(insert("b")));
        EXPECT_FALSE(dal.InsertUnlessDuplicate(insert("a")));
        transaction->Commit();
    }
    // "a" from before and "b" from the transaction; the refused duplicate undid nothing else.
    EXPECT_EQ(2, dal.GetInt("SELECT COUNT(*) FROM keyed"));
    EXPECT_TRUE(events.empty());
    // The same class of refusal for another reason, a NULL where none may be, is a reported failure.
    const std::string refused = ExpectDbError([&] { dal.InsertUnlessDuplicate(insert("")); });
    // The refusal shares SQLSTATE 23000 with a duplicate key.
    EXPECT_NE(std::string::npos, refused.find("[23000]")) << refused;
}

// Work that meets other transactions' locks: the database gives one side up, and that side is told so,
// to run again, with nothing reported. Two transactions lock two rows in opposite order: the deadlock
// undoes one, the other commits. An insert outside a transaction that waits longer than its session's
// lock wait is told the same.
TEST_F(OdbcDal, WorkGivenUpInAConflictIsToldSoToRunAgainAndNothingIsReported)
{
    ODBC_DAL& dal = Dal();
    database.Run("CREATE TABLE pair (id INT PRIMARY KEY, n INT NOT NULL); INSERT INTO pair VALUES (1, 0), (2, 0);"
                 "CREATE TABLE keyed (k VARCHAR(64) NOT NULL, UNIQUE KEY keyed_k (k));");
    auto add = [](int id) { return SqlStatement("UPDATE pair SET n = n + 1 WHERE id = ").Integer(id); };
    std::promise<void> locked[2];
    // Each side signals after taking its first row lock and waits for the other's signal, so both
    // hold one lock before asking for the second.
    std::shared_future<void> lockedFuture[2] = {locked[0].get_future().share(), locked[1].get_future().share()};
    std::atomic<int> conflicts{0}, commits{0};
    auto lockBoth = [&](int self) {
        try {
            std::unique_ptr<DalTransaction> transaction = dal.BeginTransaction();
            // Side 0 locks row 1 first and side 1 row 2 first; their second updates cross, which
            // makes the deadlock.
            dal.Execute(add(self == 0 ? 1 : 2));
            locked[self].set_value();
            lockedFuture[1 - self].wait_for(std::chrono::seconds(30));  // bounded: a failing side never locks
            dal.Execute(add(self == 0 ? 2 : 1));
            transaction->Commit();
            ++commits;
        } catch (const TransactionConflict&) {
            ++conflicts;
        }
    };
    std::thread one(lockBoth, 0), other(lockBoth, 1);
    one.join();
    other.join();
    // Exactly one side is given up and the other commits.
    EXPECT_EQ(1, conflicts.load());
    EXPECT_EQ(1, commits.load());
    // Only the committed side's two increments remain; the undone side's first update was rolled
    // back.
    EXPECT_EQ(2, dal.GetInt("SELECT SUM(n) FROM pair"));

    // A second back end whose sessions wait at most one second for a lock.
    ODBC_DAL impatient("/srv/corvane",
                       database.ConnectionString() + ";INITSTMT=SET SESSION innodb_lock_wait_timeout=1");
    {
        std::unique_ptr<DalTransaction> holder = dal.BeginTransaction();
        dal.Execute("INSERT INTO keyed VALUES ('k')");
        // The uncommitted 'k' holds the key lock, so the wait times out and is reported as a
        // conflict, not as a duplicate.
        EXPECT_THROW(impatient.InsertUnlessDuplicate("INSERT INTO keyed VALUES ('k')"), TransactionConflict);
    }
    // The holder ended without Commit, so its row is gone and this insert succeeds.
    EXPECT_TRUE(impatient.InsertUnlessDuplicate("INSERT INTO keyed VALUES ('k')"));
    // The streamed front() is evaluated only when the check fails, that is, when events is not
    // empty.
    EXPECT_TRUE(events.empty()) << events.front();
}

TEST_F(OdbcDal, TheConnectionStringsPasswordIsMaskedWhereverItAppears)
{
    std::string connectionString = privatedb::ConnectionString(database.Name(), "wrong-Secret");
    testsupport::CapturedLog log(LOG_DEBUG);
    try {
        // Opening with a wrong password throws from the constructor.
        ODBC_DAL failing("/srv/corvane", connectionString);
        FAIL() << "opened with a wrong password";
    } catch (const DbError& e) {
        std::string text = e.what();
        EXPECT_TRUE(StartsWith(text, "Failed at Opening from Initialization string. connection string=")) << text;
        // The password is replaced by asterisks in the message, which still carries the login
        // refusal's SQLSTATE 28000.
        EXPECT_NE(std::string::npos, text.find("PWD=*****")) << text;
        EXPECT_NE(std::string::npos, text.find("[28000]")) << text;
        EXPECT_EQ(std::string::npos, text.find("wrong-Secret")) << text;
    }
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(std::string::npos, events[0].find("wrong-Secret"));
    // The connection string is logged at debug level, but never with the password.
    EXPECT_TRUE(log.Contains("Initializing ODBC Data Layer [/srv/corvane] Connection String: ["));
    EXPECT_FALSE(log.Contains("wrong-Secret"));
}
