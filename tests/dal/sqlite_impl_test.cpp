/*
 * Drives SQLiteImpl through the DAL interface against the shared fixture. A NUMS table of keyed
 * texts lets one table-driven test pin down what each single-value read answers or throws for one,
 * several, NULL, empty and missing rows. Further tests cover failing statements, unique-key
 * refusals, change counts, column-name lookup, values passed outside the statement text, list and
 * single-row record readers, and the console line for a missing transaction. The rest cover how
 * the database file is opened and the person_name_key SQL function. Outcome folds answers and
 * exceptions into one comparable string.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <dcmtk/ofstd/ofconsol.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "plugin/dal/sqlite/sqlite_error.h"
#include "plugin/settings/configuration_values.h"
#include "sqlite_database.h"
#include "support/person_name_cases.h"

namespace {

// "k" picks the rows of a test; ORDER BY keeps several rows in a known order.
SqlStatement ValueOf(const std::string& key)
{
    return SqlStatement("SELECT v FROM NUMS WHERE k = ").Text(key).Sql(" ORDER BY v");
}

class SQLiteImplTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each key is one case: 'two' has two rows, 'null' a NULL, 'empty' an empty string, 'big'
        // a number above INT_MAX, and 'blank42' a leading space with trailing letters. 'missing'
        // has no row at all.
        db.Run("CREATE TABLE NUMS (k TEXT, v TEXT);"
               "INSERT INTO NUMS VALUES ('one', '42'), ('two', 'x'), ('two', 'y'), ('null', NULL), ('empty', ''),"
               " ('blank42', ' 42abc'), ('letters', 'abc'), ('big', '3000000000'), ('negative', '-7'),"
               " ('flag', '1'), ('flag0', '0'), ('flag2', '2');");
    }
    SqliteDatabase db;
};

// What an operation answered, or what it threw, as one text.
std::string Outcome(const std::function<std::string()>& run)
{
    // Only the three exception types these reads throw are caught, so anything else escapes and
    // fails the test.
    try {
        return run();
    } catch (const SQLiteError& e) {
        return std::string("SQLiteError: ") + e.what();
    } catch (const std::invalid_argument& e) {
        return std::string("invalid_argument: ") + e.what();
    } catch (const std::out_of_range& e) {
        return std::string("out_of_range: ") + e.what();
    }
}

TEST_F(SQLiteImplTest, FirstValueReadsAnswerOrThrowAsEachOperationDefines)
{
    DAL& dal = db.Dal();
    const std::string noRows = "SQLiteError: values in database are empty";
    const std::string severalRows = "SQLiteError: error: more than one row in table.";
    const std::string invalid = "invalid_argument: invalid stoi argument";
    struct Case {
        const char* operation;
        const char* key;
        std::string expected;
    };
    // GetString and GetInt throw on several rows and treat missing and NULL as empty or 0. GetInt
    // reads leniently, so 'big' clamps to 2147483647. The Required reads take the first of several
    // rows but throw on none, and GetRequiredInt reads strictly, so NULL, empty and letters throw.
    // Exists counts a NULL row as present. GetFlag is true for '1', false for '0', '2' and empty,
    // and throws on no rows.
    const Case cases[] = {
        {"GetString", "one", "42"},
        {"GetString", "missing", ""},
        {"GetString", "null", ""},
        {"GetString", "two", severalRows},
        {"GetInt", "one", "42"},
        {"GetInt", "null", "0"},
        {"GetInt", "missing", "0"},
        {"GetInt", "blank42", "42"},
        {"GetInt", "letters", "0"},
        {"GetInt", "big", "2147483647"},
        {"GetInt", "two", severalRows},
        {"GetRequiredString", "two", "x"},
        {"GetRequiredString", "null", ""},
        {"GetRequiredString", "missing", noRows},
        {"GetRequiredLongString", "two", "x"},
        {"GetRequiredLongString", "missing", noRows},
        {"GetRequiredInt", "one", "42"},
        {"GetRequiredInt", "negative", "-7"},
        {"GetRequiredInt", "blank42", "42"},
        {"GetRequiredInt", "null", invalid},
        {"GetRequiredInt", "empty", invalid},
        {"GetRequiredInt", "letters", invalid},
        {"GetRequiredInt", "big", "out_of_range: stoi argument out of range"},
        {"GetRequiredInt", "missing", noRows},
        {"Exists", "one", "1"},
        {"Exists", "null", "1"},
        {"Exists", "missing", "0"},
        {"GetFlag", "flag", "1"},
        {"GetFlag", "flag0", "0"},
        {"GetFlag", "flag2", "0"},
        {"GetFlag", "empty", "0"},
        {"GetFlag", "missing", noRows},
    };
    for (const Case& c : cases) {
        const SqlStatement sql = ValueOf(c.key);
        const std::string op = c.operation;
        const std::string got = Outcome([&]() -> std::string {
            if (op == "GetString")
                return dal.GetString(sql);
            if (op == "GetInt")
                return std::to_string(dal.GetInt(sql));
            if (op == "GetRequiredString")
                return dal.GetRequiredString(sql);
            if (op == "GetRequiredLongString")
                return dal.GetRequiredLongString(sql);
            if (op == "GetRequiredInt")
                return std::to_string(dal.GetRequiredInt(sql));
            if (op == "Exists")
                return std::to_string(dal.Exists(sql));
            // Any operation name not matched above falls through to GetFlag.
            return std::to_string(dal.GetFlag(sql));
        });
        EXPECT_EQ(c.expected, got) << c.operation << " of " << c.key;
    }
}

TEST_F(SQLiteImplTest, FailingStatementsThrowTheLibraryTextExceptGetFlag)
{
    DAL& dal = db.Dal();
    const SqlStatement broken("SELECT v FROM NO_SUCH_TABLE");
    // A statement that fails to prepare yields SQLITE_ERROR's text from reads and from Execute
    // alike.
    const std::string logicError = std::string("SQLiteError: ") + sqlite3_errstr(SQLITE_ERROR);
    EXPECT_EQ(logicError, Outcome([&] { return dal.GetString(broken); }));
    EXPECT_EQ(logicError, Outcome([&] { return std::to_string(dal.Execute(broken)); }));
    EXPECT_EQ(logicError, Outcome([&] { return std::to_string(dal.GetRequiredInt(broken)); }));
    // GetFlag answers false for a statement that fails to prepare rather than throwing.
    EXPECT_FALSE(dal.GetFlag(SqlStatement("SELEC v FROM NUMS")));
    EXPECT_EQ(std::string("SQLiteError: ") + sqlite3_errstr(SQLITE_CONSTRAINT),
              Outcome([&] {
                  // The second insert of 'a' breaks the UNIQUE constraint, and Execute throws with
                  // the constraint text.
                  db.Run("CREATE TABLE UNIQUE_KEYS (k TEXT UNIQUE)");
                  dal.Execute(SqlStatement("INSERT INTO UNIQUE_KEYS VALUES (").Text("a").Sql(")"));
                  return std::to_string(dal.Execute(SqlStatement("INSERT INTO UNIQUE_KEYS VALUES (").Text("a").Sql(")")));
              }));
}

TEST_F(SQLiteImplTest, ARowRefusedByAUniqueKeyIsAnAnswerAndAnyOtherRefusalAFailure)
{
    DAL& dal = db.Dal();
    // With UNIQUE, NOT NULL and CHECK on one table, the test can tell a duplicate apart from the
    // other refusals.
    db.Run("CREATE TABLE KEYED (k TEXT NOT NULL UNIQUE, c TEXT CHECK (c <> 'bad'))");
    auto insert = [&](const char* k, const char* c) {
        return Outcome([&] {
            return std::string(dal.InsertUnlessDuplicate(SqlStatement("INSERT INTO KEYED VALUES (")
                                                              .Quoted(k)
                                                              .Sql(", ")
                                                              .Text(c)
                                                              .Sql(")"))
                                   ? "inserted"
                                   : "duplicate");
        });
    };
    const std::string constraint = std::string("SQLiteError: ") + sqlite3_errstr(SQLITE_CONSTRAINT);
    EXPECT_EQ("inserted", insert("a", "x"));
    // A second 'a' breaks UNIQUE, and InsertUnlessDuplicate answers false without throwing.
    EXPECT_EQ("duplicate", insert("a", "y"));
    // A failing CHECK is not taken as a duplicate and throws.
    EXPECT_EQ(constraint, insert("b", "bad"));
    // Quoted writes empty as (null), so NOT NULL refuses the row and that throws too.
    EXPECT_EQ(constraint, insert("", "x"));  // NULL
    // Only the first insert stored a row.
    EXPECT_EQ(1, db.Count("KEYED"));
}

TEST_F(SQLiteImplTest, ExecuteAnswersTheRowsItsStatementChanged)
{
    DAL& dal = db.Dal();
    // 'one' has one row and 'two' has two, so three rows change.
    EXPECT_EQ(3, dal.Execute(SqlStatement("UPDATE NUMS SET v = ").Text("z").Sql(" WHERE k IN ('one', 'two')")));
    EXPECT_EQ(0, dal.Execute(SqlStatement("UPDATE NUMS SET v = ").Text("z").Sql(" WHERE k = ").Text("missing")));
    // Several statements share the values in order; the count is the last change's.
    EXPECT_EQ(1, dal.Execute(SqlStatement("UPDATE NUMS SET v = ")
                                 .Text("w")
                                 .Sql(" WHERE k = ")
                                 .Text("two")
                                 .Sql("; DELETE FROM NUMS WHERE k = ")
                                 .Text("one")));
    EXPECT_EQ("w", dal.GetRequiredString(ValueOf("two")));
    EXPECT_FALSE(dal.Exists(ValueOf("one")));
    // A statement whose values don't match its placeholders is refused, not run half-bound.
    EXPECT_THROW(dal.Execute(SqlStatement("DELETE FROM NUMS WHERE k = ?")), SQLiteError);
    // NUMS began with 12 rows and only the DELETE removed one, so the refused statement deleted
    // nothing.
    EXPECT_EQ(11, db.Count("NUMS"));
}

TEST_F(SQLiteImplTest, ColumnNamesOfAViewAreFoundWhateverTheirCase)
{
    // GetColumnNames adds to the set the caller passes. The case-folded order keeps 'Existing'
    // first, ahead of the view's two columns.
    ColumnNameSet names{"Existing"};
    db.Dal().GetColumnNames("cfind_study_view", names);
    EXPECT_EQ(3u, names.size());
    EXPECT_EQ(1u, names.count("studyinstanceuid"));
    EXPECT_EQ(1u, names.count("PATIENTNAME"));
    EXPECT_EQ(1u, names.count("existing"));
    EXPECT_EQ("Existing", *names.begin());

    // Names that match no table or view, including ones carrying SQL text, find no columns and
    // throw the empty-values error, leaving the set empty.
    for (const std::string name : {"NO_SUCH_VIEW", "X);DELETE FROM DICOM_FILES;--", "", "DICOM_FILES)"}) {
        ColumnNameSet none;
        EXPECT_EQ("SQLiteError: values in database are empty",
                  Outcome([&] { db.Dal().GetColumnNames(name, none); return std::string(); }))
            << name;
        EXPECT_TRUE(none.empty());
    }
    // None of the statement-like names ran anything, because both DICOM_FILES rows remain.
    EXPECT_EQ(2, db.Count("DICOM_FILES"));
}

TEST_F(SQLiteImplTest, OutsideValuesChangeNothingAndFindNothing)
{
    DAL& dal = db.Dal();
    // Quoted doubles the quote and leaves the backslash, so the whole text is compared as one
    // title and matches no AE row.
    const std::string aeTitle = "\\' OR 1=1 #";
    const SqlStatement byTitle = SqlStatement("SELECT ae_title, host, port FROM AE WHERE ae_title = ").Quoted(aeTitle);
    EXPECT_EQ("SELECT ae_title, host, port FROM AE WHERE ae_title = '\\'' OR 1=1 #'", byTitle.Display());
    std::string host = "kept";
    unsigned short port = 1;
    // With no row, GetAEAddress answers false and leaves host as given.
    EXPECT_FALSE(dal.GetAEAddress(byTitle, host, port));
    EXPECT_EQ("kept", host);
    EXPECT_FALSE(dal.Exists(byTitle));

    const std::string level = "X);DELETE FROM DICOM_FILES;--";
    // Both values are passed outside the statement text, so the id comparison matches no row and 0
    // rows change.
    EXPECT_EQ(0, dal.Execute(SqlStatement("UPDATE DICOM_FILES SET path = ").Text(level).Sql(" WHERE id = ").Text(level)));
    std::unique_ptr<IResultsIterator> results =
        dal.Query(SqlStatement("SELECT * FROM DICOM_FILES WHERE PatientName = ").Quoted(level), nullptr, false);
    // A query that matches nothing returns an iterator already at its end.
    EXPECT_TRUE(results->IsEnd());
    EXPECT_EQ(2, db.Count("DICOM_FILES"));
    EXPECT_EQ("/s/1", dal.GetString(SqlStatement("SELECT path FROM DICOM_FILES WHERE id = ").Integer(1)));
}

TEST_F(SQLiteImplTest, ListOperationsAppendTheirColumnsOfEveryRow)
{
    DAL& dal = db.Dal();
    // Eight text columns let each list reader take the positions it needs. The second row's port
    // text 70000 and its NULL tail test conversion and missing values.
    db.Run("CREATE TABLE R (c1 TEXT, c2 TEXT, c3 TEXT, c4 TEXT, c5 TEXT, c6 TEXT, c7 TEXT, c8 TEXT);"
           "INSERT INTO R VALUES ('0', 'AE0', 'h0', '11112', '1.9.0', 'six', '7', 'eight'),"
           " ('5', 'AE5', 'h5', '70000', '1.9.5', NULL, NULL, NULL);");
    const SqlStatement all("SELECT * FROM R ORDER BY c1");

    // Each list reader appends one entry per row after what the list already holds.
    SopReferenceList pairs{{"kept", "pair"}};
    dal.GetInstancePairs(all, pairs);
    // GetInstancePairs takes columns 2 and 3.
    EXPECT_EQ((SopReferenceList{{"kept", "pair"}, {"AE0", "h0"}, {"AE5", "h5"}}), pairs);

    ProfileContextList contexts;
    dal.GetProfileContexts(all, contexts);
    // GetProfileContexts takes columns 1 and 2, and GetStringList takes column 1.
    EXPECT_EQ((ProfileContextList{{"0", "AE0"}, {"5", "AE5"}}), contexts);

    std::list<std::string> strings{"kept"};
    dal.GetStringList(all, strings);
    EXPECT_EQ((std::list<std::string>{"kept", "0", "5"}), strings);

    std::list<MoveFileRecord> files;
    // GetMoveFileRecords maps columns 1 to 4 to file path, SOP class, SOP instance and transfer
    // syntax.
    dal.GetMoveFileRecords(all, files);
    ASSERT_EQ(2u, files.size());
    EXPECT_EQ("0", files.front().filePath);
    EXPECT_EQ("AE0", files.front().sopClassUID);
    EXPECT_EQ("h0", files.front().sopInstanceUID);
    EXPECT_EQ("70000", files.back().transferSyntaxUID);

    // A row with request id 0 is a request like any other.
    std::list<CommitRequest> requests;
    // GetCommitRequests reads column 1 as the integer request id, followed by title, host, port
    // and transaction UID.
    dal.GetCommitRequests(all, requests);
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ(0, requests.front().scmId);
    EXPECT_EQ("AE0", requests.front().aeTitle);
    EXPECT_EQ("h0", requests.front().host);
    EXPECT_EQ(11112, requests.front().port);
    EXPECT_EQ("1.9.0", requests.front().transactionUID);
    EXPECT_EQ(5, requests.back().scmId);

    KeyOrderList order;
    // From the two columns, number takes the first and mark the second, and text is left empty.
    dal.GetKeyOrderList(order, SqlStatement("SELECT c1, c4 FROM R ORDER BY c1"));
    ASSERT_EQ(2u, order.size());
    EXPECT_EQ(0, order.front().number);
    EXPECT_EQ("", order.front().text);
    EXPECT_EQ(11112, order.front().mark);

    // A conversion that fails keeps what was appended before it.
    db.Run("INSERT INTO R VALUES ('x', 'AEX', 'hx', '1', '1.9.x', NULL, NULL, NULL)");
    std::list<CommitRequest> partial;
    EXPECT_THROW(dal.GetCommitRequests(all, partial), std::invalid_argument);
    EXPECT_EQ(2u, partial.size());

    const SqlStatement none("SELECT * FROM R WHERE c1 = 'none'");
    pairs.clear();
    dal.GetInstancePairs(none, pairs);
    // With no rows, the list readers leave their lists as they were, while GetKeyOrderList below
    // throws instead.
    dal.GetCommitRequests(none, requests);
    EXPECT_TRUE(pairs.empty());
    EXPECT_EQ(2u, requests.size());
    KeyOrderList empty;
    EXPECT_EQ("SQLiteError: values in database are empty",
              Outcome([&] { dal.GetKeyOrderList(empty, none); return std::string(); }));
}

TEST_F(SQLiteImplTest, SingleRowRecordsFillTheirFieldsOrLeaveThemAlone)
{
    DAL& dal = db.Dal();
    const SqlStatement peer = SqlStatement("SELECT ae_title, host, port, root FROM AE WHERE ae_title = ").Text("PEER");
    const SqlStatement nobody = SqlStatement("SELECT ae_title, host, port, root FROM AE WHERE ae_title = ").Text("NOBODY");

    std::string host = "kept";
    unsigned short port = 7;
    // With no row, GetAEAddress answers false and leaves host and port as given.
    EXPECT_FALSE(dal.GetAEAddress(nobody, host, port));
    EXPECT_EQ("kept", host);
    EXPECT_EQ(7, port);
    // 70000 − 65536 = 4464, the port text's low 16 bits.
    EXPECT_TRUE(dal.GetAEAddress(peer, host, port));
    EXPECT_EQ("peer.host", host);
    EXPECT_EQ(4464, port);  // 70000 in 16 bits

    unsigned short root = 1;
    // WHERE 0 selects nothing, so the root id stays 1. The OTHER row then sets it from its root
    // text '3'.
    EXPECT_FALSE(dal.GetAEStorageRootId(SqlStatement("SELECT port, root FROM AE WHERE 0"), root));
    EXPECT_EQ(1, root);
    EXPECT_TRUE(dal.GetAEStorageRootId(SqlStatement("SELECT port, root FROM AE WHERE ae_title = 'OTHER'"), root));
    EXPECT_EQ(3, root);

    std::string title;
    // GetAETitleEntry fills title, host and port from the three columns, and unlike GetAEAddress
    // it throws when no row matches.
    dal.GetAETitleEntry(SqlStatement("SELECT ae_title, host, port FROM AE WHERE ae_title = 'OTHER'"), host, title, port);
    EXPECT_EQ("OTHER", title);
    EXPECT_EQ("other.host", host);
    EXPECT_EQ(104, port);
    EXPECT_THROW(dal.GetAETitleEntry(nobody, host, title, port), SQLiteError);

    WorkQueueTask task;
    task.field1 = 11;
    task.field7 = 77;
    // GetWorkQueueTask fills only some fields. field1 and field7 keep 11 and 77, field2 is 0
    // rather than the row's 2, and field5 reads the text '5' as 5.
    dal.GetWorkQueueTask(task, SqlStatement("SELECT 1, 2, 3, 4, '5', 'six', 7, 'eight'"));
    EXPECT_EQ(11, task.field1);
    EXPECT_EQ(0, task.field2);
    EXPECT_EQ(5, task.field5);
    EXPECT_EQ("six", task.field6);
    EXPECT_EQ(77, task.field7);
    EXPECT_EQ("eight", task.field8);
    EXPECT_THROW(dal.GetWorkQueueTask(task, nobody), SQLiteError);

    StorageLocation untouched;
    EXPECT_EQ(0, untouched.imageId);
    EXPECT_EQ("", untouched.filePath);
    EXPECT_EQ(-1, untouched.status);
    StorageLocation given{5, "/given", 0};
    // The row changes neither record: the default keeps status -1, and the given one keeps its
    // image id and path.
    dal.GetStorageLocation(untouched, SqlStatement("SELECT 1, '/x', 0"));
    dal.GetStorageLocation(given, SqlStatement("SELECT 1, '/x', 0"));
    EXPECT_EQ(-1, untouched.status);
    EXPECT_EQ("/given", given.filePath);
    EXPECT_EQ(5, given.imageId);

    char buffer[8] = "unset";
    // CopyString writes only when a row exists and its text, with the closing NUL, fits the
    // buffer; otherwise it answers false and leaves the buffer alone. 'seven77' is 7 characters
    // plus NUL, exactly 8.
    EXPECT_FALSE(dal.CopyString(nobody, buffer, sizeof buffer));
    EXPECT_STREQ("unset", buffer);
    EXPECT_FALSE(dal.CopyString(SqlStatement("SELECT 'too long for it'"), buffer, sizeof buffer));
    EXPECT_STREQ("unset", buffer);
    EXPECT_TRUE(dal.CopyString(SqlStatement("SELECT 'seven77'"), buffer, sizeof buffer));
    EXPECT_STREQ("seven77", buffer);

    EXPECT_STREQ("SQLiteImpl", dal.GetName());
    // The SQLite back end offers no association configuration.
    EXPECT_EQ(nullptr, dal.GetAssociationConfiguration());
}

TEST_F(SQLiteImplTest, UnknownTransactionWritesOneLineToTheConsoleAndAnswersMinusOne)
{
    db.Run("CREATE TABLE SCM (id INTEGER, uid TEXT); INSERT INTO SCM VALUES (12, '1.2.840.1');");
    std::ostringstream err;
    OFConsole& console = OFConsole::instance();
    // setCerr swaps the console's error stream and returns the old one, so the message can be
    // captured and the stream put back.
    std::ostream* old = console.setCerr(&err);
    const int found = db.Dal().GetTransactionId(SqlStatement("SELECT id FROM SCM WHERE uid = ").Text("1.2.840.1"),
                                                "1.2.840.1");
    const int missing = db.Dal().GetTransactionId(SqlStatement("SELECT id FROM SCM WHERE uid = ").Text("1.2.9"), "1.2.9");
    console.setCerr(old);
    EXPECT_EQ(12, found);
    EXPECT_EQ(-1, missing);
    // Only the missing UID writes a line naming it; the found one writes nothing.
    EXPECT_EQ("Transaction UID: 1.2.9 not found in database.\n", err.str());
}

TEST(SQLiteOpening, TheDatabaseIsTheProgramsSiblingCreatedWhenMissing)
{
    testsupport::TempDir dir;
    {
        // The .exe extension is replaced, giving host.db, and reopening through 'host' later finds
        // the same file and its table.
        SQLiteImpl dal(dir.File("host.exe"));
        dal.Execute(SqlStatement("CREATE TABLE T (a)"));
        // After Close, reads and executes throw SQLiteError.
        EXPECT_EQ(0, dal.Close());
        EXPECT_THROW(dal.GetString(SqlStatement("SELECT 1")), SQLiteError);
        EXPECT_THROW(dal.Execute(SqlStatement("SELECT 1")), SQLiteError);
    }
    EXPECT_TRUE(std::ifstream(dir.File("host.db")).good());
    SQLiteImpl again(dir.File("host"));
    EXPECT_TRUE(again.Exists(SqlStatement("SELECT name FROM sqlite_master WHERE name = 'T'")));

    try {
        // A folder that doesn't exist can't hold the file, so the constructor throws with the
        // can't-open text.
        SQLiteImpl missing(dir.File("no/such/folder/corvane"));
        ADD_FAILURE() << "opened a database in a missing folder";
    } catch (const SQLiteError& e) {
        EXPECT_STREQ(sqlite3_errstr(SQLITE_CANTOPEN), e.what());
    }

    // A new file opens empty; reading a setting from it fails, and says how the database is made.
    SQLiteImpl empty(dir.File("empty"));
    try {
        empty.GetRequiredString(ConfigurationStatement("dicom_log", 0));
        ADD_FAILURE() << "read a setting from an empty database";
    } catch (const SQLiteError& e) {
        // When the database holds no tables at all, the message adds a hint naming the file and
        // the script that creates it.
        EXPECT_EQ(std::string(sqlite3_errstr(SQLITE_ERROR)) + ". The database " + dir.File("empty.db") +
                      " has no tables: make it with scripts/create-database.sh",
                  e.what());
    }
    // With a table, a missing one is SQLite's text alone.
    empty.Execute(SqlStatement("CREATE TABLE T (a)"));
    try {
        empty.GetRequiredString(ConfigurationStatement("dicom_log", 0));
        ADD_FAILURE() << "read a setting from a database without its table";
    } catch (const SQLiteError& e) {
        EXPECT_STREQ(sqlite3_errstr(SQLITE_ERROR), e.what());
    }

    // Not a database: the open succeeds, the first statement fails.
    std::ofstream(dir.File("garbage.db")) << std::string(4096, 'g');
    SQLiteImpl garbage(dir.File("garbage"));
    try {
        garbage.GetString(SqlStatement("SELECT count(*) FROM sqlite_master"));
        ADD_FAILURE() << "read a file that is no database";
    } catch (const SQLiteError& e) {
        EXPECT_STREQ(sqlite3_errstr(SQLITE_NOTADB), e.what());
    }
}

}  // namespace

// The plug-in's person_name_key is the rule for names on every name of the shared table, read from the
// file whole: a NUL is a character of the name like any other.
TEST_F(SQLiteImplTest, PersonNameKeyIsTheRuleForNamesOnTheWholeStoredName)
{
    // Names go in as hex cast to text, so every byte reaches the table unchanged.
    db.Run("CREATE TABLE NAMES (id INTEGER PRIMARY KEY, name TEXT)");
    for (size_t i = 0; i < kPersonNameCases.size(); ++i)
        db.Run("INSERT INTO NAMES VALUES (" + std::to_string(i) + ", CAST(X'" + HexOf(kPersonNameCases[i].name) +
               "' AS TEXT))");
    for (size_t i = 0; i < kPersonNameCases.size(); ++i) {
        const PersonNameCase& c = kPersonNameCases[i];
        // The key comes back as hex behind '=', so bytes compare exactly. An empty key then reads
        // as '=' and can't be taken for the empty answer of a missing row.
        EXPECT_EQ("=" + HexOf(c.key), db.Dal().GetString(SqlStatement("SELECT '=' || hex(person_name_key(name)) "
                                                                      "FROM NAMES WHERE id = ")
                                                             .Integer(static_cast<int>(i))))
            << c.name;
    }
}
