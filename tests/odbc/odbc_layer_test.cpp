/*
 * Exercises the ODBC wrapper against a scratch MariaDB database. Each fixture test opens a
 * Connection from the shared Environment and runs text through a Statement. It steps rows with
 * Fetch until DB_S_ENDOFROWSET and reads columns with ReadText or ReadInteger, which answer false
 * for NULL. SqlStatement builds text from SQL pieces and typed values, and SplitBatch and
 * ExecuteBatch run several statements. DescribeResultRow, ReadResultRow and FindResult turn a row
 * into fields. One test stands outside the fixture and loads the FreeTDS driver against a port
 * with no server.
 */
#include <gtest/gtest.h>

#include "plugin/dal/odbc/find_result.h"
#include "plugin/dal/odbc/odbc_column_type.h"
#include "plugin/dal/odbc/odbc_connection.h"
#include "plugin/dal/odbc/odbc_environment.h"
#include "plugin/dal/odbc/odbc_error.h"
#include "plugin/dal/odbc/odbc_statement.h"
#include "plugin/dal/odbc/result_row.h"
#include "plugin/dal/odbc/statement_batch.h"
#include "private_mariadb.h"

namespace {

class OdbcLayer : public ::testing::Test {
protected:
    // Declared first, so it is created before the environment and destroyed after it; each test
    // gets its own database named after the test, so tables such as t start absent.
    privatedb::ScratchDatabase database;
    odbc::Environment environment;
};

}  // namespace

TEST_F(OdbcLayer, MariaDbSessionsCountMatchedRowsSpeakUtf8mb4AndKeepBackslashes)
{
    odbc::Connection connection(environment, database.ConnectionString());
    EXPECT_EQ("MariaDB", connection.DbmsName());
    EXPECT_TRUE(connection.IsMySqlFamily());
    odbc::Statement statement(connection);
    // The last column is the SQL literal a\b; with NO_BACKSLASH_ESCAPES in the session mode it
    // comes back as those three characters, not as an escape.
    statement.Execute("SELECT @@SESSION.sql_mode, @@character_set_client, @@character_set_results, 'a\\b'");
    ASSERT_EQ(odbc::S_OK, statement.Fetch());
    std::string mode, client, results, text;
    statement.ReadText(1, mode);
    statement.ReadText(2, client);
    statement.ReadText(3, results);
    statement.ReadText(4, text);
    EXPECT_NE(std::string::npos, mode.find("NO_BACKSLASH_ESCAPES")) << mode;
    EXPECT_EQ("utf8mb4", client);
    EXPECT_EQ("utf8mb4", results);
    EXPECT_EQ("a\\b", text);

    statement.Execute("CREATE TABLE t (a INT)");
    statement.Execute("INSERT INTO t VALUES (1), (1)");
    // The rows matched, not the rows changed.
    statement.Execute("UPDATE t SET a = 1");
    // Both rows already hold 1, so a changed-rows count would be 0; the expected 2 is the matched
    // count.
    EXPECT_EQ(2, statement.RowCount());
}

TEST_F(OdbcLayer, BoundTextsRoundTripWholeAndNullIsAClearedValue)
{
    odbc::Connection connection(environment, database.ConnectionString());
    odbc::Statement statement(connection);
    statement.Execute("CREATE TABLE t (id INT, v TEXT, n INT)");
    // The values cover several cases: a multibyte UTF-8 text, a backslash, a quote, an empty text,
    // and long texts of 300 and 10001 characters. Text passes each one as a value, not as SQL.
    const std::string values[] = {"M\xC3\xBCller", "CT\\MR", std::string(300, 'x'), std::string(10000, 'y') + "z",
                                  "it's", ""};
    int id = 0;
    for (const std::string& value : values)
        statement.Execute(SqlStatement("INSERT INTO t VALUES (").Integer(++id).Sql(", ").Text(value).Sql(", NULL)"));
    id = 0;
    for (const std::string& value : values) {
        statement.Execute(SqlStatement("SELECT v, n, HEX(v) FROM t WHERE id = ").Integer(++id));
        ASSERT_EQ(odbc::S_OK, statement.Fetch());
        // Preset so the check proves ReadText replaces the target rather than appending to it.
        std::string text = "left over";
        EXPECT_TRUE(statement.ReadText(1, text));
        EXPECT_EQ(value, text);
        int64_t number = 99;
        // The n column is always NULL, so ReadInteger answers false and clears the target to 0
        // instead of leaving 99.
        EXPECT_FALSE(statement.ReadInteger(2, number));
        EXPECT_EQ(0, number);
        // Each id was inserted once, so the second Fetch ends the rowset.
        EXPECT_EQ(odbc::DB_S_ENDOFROWSET, statement.Fetch());
    }
    statement.Execute(SqlStatement("SELECT HEX(v) FROM t WHERE id = 1"));
    ASSERT_EQ(odbc::S_OK, statement.Fetch());
    std::string hex;
    statement.ReadText(1, hex);
    // The 14 hex digits are the seven bytes of the first value as the C++ literal spells them, so
    // the server stored it without re-encoding.
    EXPECT_EQ("4DC3BC6C6C6572", hex);
}

TEST_F(OdbcLayer, ColumnLessResultsOfAProcedureArePassedOverAndBatchesRunAStatementAtATime)
{
    // The mariadb client runs this script, so DELIMITER lets the procedure body keep its
    // semicolons; p adds x to the single row, sets y to 2x, then selects a.
    database.Run("CREATE TABLE t (a INT); INSERT INTO t VALUES (1);\n"
                 "DELIMITER //\n"
                 "CREATE PROCEDURE p(IN x INT, OUT y INT) BEGIN UPDATE t SET a = a + x; SET y = x * 2; "
                 "SELECT a FROM t; END //\n"
                 "DELIMITER ;\n");
    odbc::Connection connection(environment, database.ConnectionString());
    odbc::Statement statement(connection);
    // The UPDATE inside p leaves a result without columns; Execute passes over it, so the first
    // result seen is the one-column SELECT. With a = 1 and x = 4, a reads 5.
    statement.Execute(SqlStatement("CALL p(").Integer(4).Sql(", @y)"));
    ASSERT_EQ(1, statement.ColumnCount());
    ASSERT_EQ(odbc::S_OK, statement.Fetch());
    int64_t a = 0;
    statement.ReadInteger(1, a);
    EXPECT_EQ(5, a);
    // The CALL's results are left unread: the next statement still runs on the connection.
    SqlStatement batch("CALL p(");
    // The ';' in 'a;b' is inside quotes, so SplitBatch finds exactly two statements.
    batch.Integer(3).Sql(", @y);\nSELECT @y, ").Text("a;b").Sql(", (SELECT a FROM t)");
    ASSERT_EQ(2u, SplitBatch(batch).size());
    // With true the two statements run one after another, and the statement is left on the last
    // one's result. The second CALL makes a 5 + 3 = 8 and @y 3 * 2 = 6.
    ExecuteBatch(statement, batch, true);
    ASSERT_EQ(odbc::S_OK, statement.Fetch());
    int64_t y = 0;
    std::string text;
    statement.ReadInteger(1, y);
    statement.ReadText(2, text);
    statement.ReadInteger(3, a);
    EXPECT_EQ(6, y);
    EXPECT_EQ("a;b", text);
    EXPECT_EQ(8, a);
}

TEST_F(OdbcLayer, ColumnTypesMapToFieldsAndWideIntegersKeepTheirLowBits)
{
    // The view is created with an upper-case name and queried in lower case; the test expects the
    // query to reach it either way.
    database.Run(
        "CREATE TABLE every_type (ti TINYINT, tu TINYINT UNSIGNED, si SMALLINT, i INT, iu INT UNSIGNED, "
        "bi BIGINT, bu BIGINT UNSIGNED, de DECIMAL(12,0), fl FLOAT, db DOUBLE, d DATE, tm TIME, dt DATETIME, "
        "ts TIMESTAMP NULL, ch CHAR(3), vc VARCHAR(20), tx TEXT, bt BIT(1), bl BLOB, vb VARBINARY(4), ni INT);"
        "INSERT INTO every_type VALUES (-1, 200, -2, -3, 4000000000, 5000000001, 18446744073709551615, 42, 1.5, "
        "2.25, '2024-02-29', '13:14:15', '2024-02-29 13:14:15', '2024-03-01 01:02:03', 'abc', 'M\xC3\xBCller', "
        "'long', b'1', 'x', 'y', NULL);"
        "CREATE VIEW EVERY_TYPE_VIEW AS SELECT * FROM every_type;");
    odbc::Connection connection(environment, database.ConnectionString());
    odbc::Statement statement(connection);
    statement.Execute("SELECT * FROM every_type_view");
    ResultRow row;
    // DescribeResultRow fills names and types from the result's columns before any Fetch.
    DescribeResultRow(statement, row);
    // One type per column in table order. Signed integers and DECIMAL(12,0) map to FieldLong,
    // unsigned ones to FieldUnsignedLong, and FLOAT and DOUBLE to FieldDouble. DATETIME and
    // TIMESTAMP both map to FieldTimestamp, character columns to FieldString, and BIT, BLOB and
    // VARBINARY to FieldRaw. The nullable INT is described as FieldLong.
    const FieldType expected[] = {FieldLong,   FieldUnsignedLong, FieldLong,   FieldLong,      FieldUnsignedLong,
                                  FieldLong,   FieldUnsignedLong, FieldLong,   FieldDouble,    FieldDouble,
                                  FieldDate,   FieldTime,         FieldTimestamp, FieldTimestamp, FieldString,
                                  FieldString, FieldString,       FieldRaw,    FieldRaw,       FieldRaw,
                                  FieldLong};
    ASSERT_EQ(sizeof expected / sizeof expected[0], row.types.size());
    for (size_t i = 0; i < row.types.size(); ++i)
        EXPECT_EQ(expected[i], row.types[i]) << row.names[i];

    ASSERT_EQ(odbc::S_OK, statement.Fetch());
    // ReadResultRow copies the fetched values into row; FindResult then walks them as fields, one
    // per column, 21 here.
    ReadResultRow(statement, row);
    FindResult result(row, nullptr);
    EXPECT_EQ(21, result.Count());
    std::vector<IField*> fields;
    std::vector<std::string> texts, names;
    std::vector<uint64_t> sizes;
    std::vector<int> types;
    for (; !result.IsEnd(); result.MoveNext()) {
        IField* field = result.Current();
        names.push_back(field->Name());
        sizes.push_back(field->Size());
        types.push_back(field->Type());
        // Fields of size 0 are never converted, so their texts are empty.
        texts.push_back(field->Size() ? field->ToString() : "");
    }
    ASSERT_EQ(21u, names.size());
    EXPECT_EQ("ti", names[0]);
    EXPECT_EQ("-1", texts[0]);
    EXPECT_EQ("200", texts[1]);
    EXPECT_EQ("-2", texts[2]);
    EXPECT_EQ("4000000000", texts[4]);
    EXPECT_EQ("705032705", texts[5]);  // 5000000001 & 0xFFFFFFFF
    // BIGINT UNSIGNED at its maximum also keeps only its low 32 bits, all ones: 4294967295.
    EXPECT_EQ("4294967295", texts[6]);
    EXPECT_EQ("42", texts[7]);
    // Sizes are in bytes: 8 for the DOUBLE, 6 for the DATE and 16 for the DATETIME. The VARCHAR's
    // size counts its 7 UTF-8 bytes, not its characters.
    EXPECT_EQ(8u, sizes[9]);
    EXPECT_EQ(6u, sizes[10]);
    EXPECT_EQ(16u, sizes[12]);
    EXPECT_EQ("M\xC3\xBCller", texts[15]);
    EXPECT_EQ(7u, sizes[15]);
    // BIT, BLOB and VARBINARY give FieldRaw fields of size 0 even though each column holds a
    // value.
    for (size_t raw : {17u, 18u, 19u}) {
        EXPECT_EQ(FieldRaw, types[raw]);
        EXPECT_EQ(0u, sizes[raw]);
    }
    // NULL is the null field, not a number.
    EXPECT_EQ(FieldRaw, types[20]);
    EXPECT_EQ(0u, sizes[20]);
}

TEST_F(OdbcLayer, DriverDiagnosticsAreTheErrorText)
{
    odbc::Connection connection(environment, database.ConnectionString());
    odbc::Statement statement(connection);
    try {
        // The misspelled keyword fails in Execute, which throws odbc::Error. Its text carries the
        // driver's diagnostic, with the SQLSTATE in brackets.
        statement.Execute("SELEC nonsense");
        FAIL() << "no error";
    } catch (const odbc::Error& e) {
        EXPECT_TRUE(odbc::Failed(e.Code()));
        EXPECT_NE(std::string::npos, std::string(e.what()).find("[42000]")) << e.what();
        EXPECT_NE(std::string::npos, std::string(e.what()).find("syntax")) << e.what();
        // A syntax error leaves the session up, so ConnectionLost answers false.
        EXPECT_FALSE(e.ConnectionLost());
    }
}

TEST(OdbcDrivers, FreeTdsLoadsAndFailsCleanlyAgainstAClosedPort)
{
    odbc::Environment environment;
    // Nothing listens on port 1, so the connect attempt must fail inside the loaded driver.
    std::string connectionString = std::string("DRIVER={") + FREETDS_ODBC_DRIVER +
                                   "};SERVER=127.0.0.1;PORT=1;DATABASE=x;UID=sa;PWD=secret;TDS_Version=7.4";
    try {
        odbc::Connection connection(environment, connectionString);
        FAIL() << "connected to a closed port";
    } catch (const odbc::Error& e) {
        EXPECT_TRUE(odbc::Failed(e.Code()));
        std::string text = e.what();
        // The driver itself answered: its SQLSTATE, not the driver manager's "can't open lib".
        EXPECT_EQ(std::string::npos, text.find("Can't open lib")) << text;
        // SQLSTATE class 08 is the standard class for connection errors.
        EXPECT_NE(std::string::npos, text.find("[08")) << text;
    }
}

TEST_F(OdbcLayer, ABatchGoesWholeToAServerThatTakesBatchesAndSplitsOnlyOutsideQuotes)
{
    odbc::Connection connection(environment, database.ConnectionString());
    odbc::Statement statement(connection);
    // Sent as one text, the way SQL Server takes a batch: MariaDB refuses the second statement in it.
    try {
        // With false both statements go as one text, and the server's error names the second one.
        ExecuteBatch(statement, "SELECT 1;\nSELECT 2", false);
        FAIL() << "the batch was split";
    } catch (const odbc::Error& e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find("SELECT 2")) << e.what();
    }
    // Quotes and backticks hide their semicolons, and the blank piece between ';  ;' yields no
    // statement. The text after the last ';' keeps its leading space.
    std::vector<SqlStatement> statements = SplitBatch(SqlStatement("SELECT ';', `a;b`.x FROM t;  ; SELECT ").Text("v;w"));
    ASSERT_EQ(2u, statements.size());
    // Display shows the statement with its text value quoted inline.
    EXPECT_EQ("SELECT ';', `a;b`.x FROM t", statements[0].Display());
    EXPECT_EQ(" SELECT 'v;w'", statements[1].Display());
}

TEST_F(OdbcLayer, APreparedTextRunsAgainWithEachRunsOwnValuesAndAFailedOneIsPreparedAnew)
{
    odbc::Connection connection(environment, database.ConnectionString());
    odbc::Statement setup(connection);
    setup.Execute("CREATE TABLE t (id INT, v VARCHAR(20), n BIGINT)");
    // One text, values of changing kinds: text, NULL, integer in the same place.
    struct Row {
        SqlValue v;
        SqlValue n;
    };
    // Each place takes text, NULL and integer values in turn, and '12' goes as text into the
    // BIGINT column, so one INSERT text runs with values of changing kinds.
    const Row rows[] = {{SqlValue::OfText("first"), SqlValue::OfInteger(7)},
                        {SqlValue::Null(), SqlValue::Null()},
                        {SqlValue::OfText(""), SqlValue::OfInteger(-1)},
                        {SqlValue::OfText("it's"), SqlValue::OfText("12")}};
    int id = 0;
    for (const Row& row : rows) {
        // A fresh Statement per row; the prepared texts counted below belong to the connection,
        // not to a statement.
        odbc::Statement insert(connection);
        insert.Execute(SqlStatement("INSERT INTO t VALUES (").Integer(++id).Sql(", ").Value(row.v, "v").Sql(", ")
                           .Value(row.n, "n").Sql(")"));
    }
    // Counted after the inserts, so only the SELECT text below can add to it.
    const size_t kept = connection.PreparedStatements()->Size();
    odbc::Statement select(connection);
    const char* expected[][2] = {{"first", "7"}, {nullptr, nullptr}, {"", "-1"}, {"it's", "12"}};
    for (id = 1; id <= 4; ++id) {
        select.Execute(SqlStatement("SELECT v, n FROM t WHERE id = ").Integer(id));
        ASSERT_EQ(odbc::S_OK, select.Fetch()) << id;
        std::string v, n;
        // ReadText answers false for NULL and leaves an empty text; row 2 is all NULL.
        EXPECT_EQ(expected[id - 1][0] != nullptr, select.ReadText(1, v)) << id;
        EXPECT_EQ(expected[id - 1][1] != nullptr, select.ReadText(2, n)) << id;
        EXPECT_EQ(expected[id - 1][0] ? expected[id - 1][0] : "", v) << id;
        EXPECT_EQ(expected[id - 1][1] ? expected[id - 1][1] : "", n) << id;
        EXPECT_EQ(odbc::DB_S_ENDOFROWSET, select.Fetch());
    }
    // Two texts kept for the loops above, whatever the values.
    EXPECT_EQ(kept + 1, connection.PreparedStatements()->Size());

    // The same text twice at once: the second runs beside the first, each on its own rows.
    odbc::Statement outer(connection), inner(connection);
    // Both statements hold open results of the same text at once, each for its own id.
    outer.Execute(SqlStatement("SELECT v FROM t WHERE id = ").Integer(1));
    inner.Execute(SqlStatement("SELECT v FROM t WHERE id = ").Integer(4));
    std::string a, b;
    ASSERT_EQ(odbc::S_OK, outer.Fetch());
    ASSERT_EQ(odbc::S_OK, inner.Fetch());
    outer.ReadText(1, a);
    inner.ReadText(1, b);
    EXPECT_EQ("first", a);
    EXPECT_EQ("it's", b);

    // A table changed under a prepared text: the server prepares it again; a failing run is dropped and
    // the text works once the table is back.
    setup.Execute("ALTER TABLE t ADD COLUMN extra INT DEFAULT 5");
    select.Execute(SqlStatement("SELECT v, n FROM t WHERE id = ").Integer(1));
    ASSERT_EQ(odbc::S_OK, select.Fetch());
    setup.Execute("RENAME TABLE t TO t_away");
    // While t is renamed, the run throws. The failed prepared text is dropped, so the next run
    // prepares it anew and succeeds once the table is back.
    EXPECT_THROW(select.Execute(SqlStatement("SELECT v, n FROM t WHERE id = ").Integer(1)), odbc::Error);
    setup.Execute("RENAME TABLE t_away TO t");
    select.Execute(SqlStatement("SELECT v, n FROM t WHERE id = ").Integer(4));
    ASSERT_EQ(odbc::S_OK, select.Fetch());
    std::string v;
    select.ReadText(1, v);
    EXPECT_EQ("it's", v);
}
