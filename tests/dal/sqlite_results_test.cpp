/*
 * Runs the SQLite results iterator against a real test database and checks what a caller walking
 * it sees: rows in query order, column names cut after their first point, NULL and empty text both
 * as no value, and a flag that is kept even when there are no rows. It also checks that statements
 * SQLite cannot run throw instead of returning an empty answer, and that an oversized value list
 * throws ResourceShortage. An iterator filled row by row through AddRow asks its dump callback
 * once per row when a row is read, prints a header for each row it is told to dump, and stays
 * usable after that callback throws.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdlib>
#include <vector>

#include "plugin/dal/resource_shortage.h"
#include "plugin/dal/sqlite/sqlite_error.h"
#include "plugin/dal/sqlite/sqlite_results_iterator.h"
#include "sqlite_database.h"

namespace {

typedef std::vector<std::vector<std::pair<std::string, std::string>>> Walked;

// Walks the results as the server does; a null field shows as "<null>".
Walked Walk(IResultsIterator& results)
{
    Walked rows;
    while (!results.IsEnd()) {
        IFindResult* row = results.Current();
        std::vector<std::pair<std::string, std::string>> columns;
        while (!row->IsEnd()) {
            IField* field = row->Current();
            // Size 0 stands for no value, so both SQL NULL and '' come out as "<null>", as the
            // first test relies on.
            columns.emplace_back(field->Name(), field->Size() == 0 ? "<null>" : field->ToString());
            row->MoveNext();
        }
        rows.push_back(columns);
        if (results.MoveNext())
            break;
    }
    return rows;
}

TEST(SQLiteResults, RowsComeInOrderWithNamesCutAfterTheFirstPoint)
{
    SqliteDatabase db;
    db.Run("CREATE TABLE P (n TEXT); INSERT INTO P VALUES ('c'), ('a'), ('b'), (NULL), ('');");
    // The third argument is what HasUnappliedKeys reports back; "P.PatientName" becomes
    // "PatientName", "a.b.Keyword" becomes "b.Keyword" and "Plain" stays as it is.
    std::unique_ptr<IResultsIterator> results = db.Dal().Query(
        SqlStatement("SELECT n AS \"P.PatientName\", '0' AS \"a.b.Keyword\", 3 AS Plain FROM P ORDER BY n"),
        nullptr, true);
    EXPECT_TRUE(results->HasUnappliedKeys());
    const Walked rows = Walk(*results);
    // ORDER BY n puts NULL first and '' next, so rows 0 and 1 are both "<null>", then a, b and c.
    ASSERT_EQ(5u, rows.size());
    // NULL and the empty text are both no value.
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{
                  {"PatientName", "<null>"}, {"b.Keyword", "0"}, {"Plain", "3"}}),
              rows[0]);
    EXPECT_EQ("<null>", rows[1][0].second);
    EXPECT_EQ("a", rows[2][0].second);
    EXPECT_EQ("b", rows[3][0].second);
    EXPECT_EQ("c", rows[4][0].second);
}

TEST(SQLiteResults, CountsColumnsAndKeepsTheFlagWithoutRows)
{
    SqliteDatabase db;
    std::unique_ptr<IResultsIterator> empty =
        db.Dal().Query(SqlStatement("SELECT * FROM DICOM_FILES WHERE id = ").Integer(99), nullptr, true);
    EXPECT_TRUE(empty->IsEnd());
    EXPECT_TRUE(empty->HasUnappliedKeys());

    std::unique_ptr<IResultsIterator> results =
        db.Dal().Query(SqlStatement("SELECT * FROM DICOM_FILES ORDER BY id"), nullptr, false);
    EXPECT_FALSE(results->HasUnappliedKeys());
    ASSERT_FALSE(results->IsEnd());
    IFindResult* row = results->Current();
    EXPECT_EQ(4, row->Count());
    IField* field = row->Current();
    // Type and Value are read as the back end reports them; Size 1 matches the one-character text
    // "1".
    EXPECT_EQ(3, field->Type());
    EXPECT_EQ(1u, field->Size());
    EXPECT_EQ("1", *static_cast<const std::string*>(field->Value()));
    row->MoveNext();
    EXPECT_EQ("Doe^John", row->Current()->ToString());
    // A row and a field left current go with the iterator.
    EXPECT_FALSE(results->MoveNext());
    results->Current()->Current();
}

TEST(SQLiteResults, StatementsSQLiteCannotRunThrowAndSoDoesOneWithTooManyValues)
{
    SqliteDatabase db;
    // A failing statement is never an answer without rows.
    EXPECT_THROW(db.Dal().Query(SqlStatement("EXEC dbo.worklist_query ").Text("CT"), nullptr, false), SQLiteError);

    SqlStatement longList("SELECT id FROM DICOM_FILES WHERE id IN (");
    // 250001 values are more than one statement takes; the message must start with that count.
    for (int i = 0; i < 250001; ++i)
        longList.Sql(i ? ", " : "").Integer(i);
    longList.Sql(")");
    try {
        db.Dal().Query(longList, nullptr, false);
        // Reached only if Query returned; any exception other than ResourceShortage fails the test
        // as uncaught.
        ADD_FAILURE() << "a list longer than a statement binds was run";
    } catch (const ResourceShortage& e) {
        EXPECT_EQ(0u, std::string(e.what()).find("Too many values for one statement: 250001 (at most ")) << e.what();
    }
}

// Fills an iterator through its own row hook, as the back end does.
void Fill(SQLiteResultsIterator& results, const std::string& databasePath, const char* sql)
{
    // A separate read-only connection; the iterator is walked after the statement is finalized and
    // the connection closed, so AddRow must keep what it needs from each row.
    sqlite3* raw = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(databasePath.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr));
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(raw, sql, -1, &statement, nullptr));
    while (sqlite3_step(statement) == SQLITE_ROW)
        results.AddRow(statement);
    sqlite3_finalize(statement);
    sqlite3_close(raw);
}

TEST(SQLiteResults, DumpHeaderWhenAskedAtEachRow)
{
    SqliteDatabase db;
    for (bool dump : {true, false}) {
        int asked = 0;
        // The callback is asked once per row; true makes that row print a "\n\nresult:\n" header.
        SQLiteResultsIterator results(false, [&]() {
            ++asked;
            return dump;
        });
        Fill(results, db.DatabasePath(), "SELECT id FROM DICOM_FILES ORDER BY id");
        testing::internal::CaptureStdout();
        Walk(results);
        const std::string out = testing::internal::GetCapturedStdout();
        // Two rows in DICOM_FILES give two questions, and with dump on, two headers.
        EXPECT_EQ(2, asked);
        EXPECT_EQ(dump ? "\n\nresult:\n\n\nresult:\n" : "", out);
    }

    // The back end asks its own "dicom_log" setting.
    for (const char* value : {"1", "0"}) {
        // The same choice through the back end: confvalue '1' dumps and '0' does not.
        db.Run(std::string("UPDATE CONFIGURATION SET confvalue = '") + value + "' WHERE confkey = 'dicom_log'");
        std::unique_ptr<IResultsIterator> results =
            db.Dal().Query(SqlStatement("SELECT id FROM DICOM_FILES ORDER BY id"), nullptr, false);
        testing::internal::CaptureStdout();
        Walk(*results);
        EXPECT_EQ(value == std::string("1") ? "\n\nresult:\n\n\nresult:\n" : "", testing::internal::GetCapturedStdout());
    }
}

TEST(SQLiteResults, AFailingDumpQuestionLeavesTheIteratorUsable)
{
    SqliteDatabase db;
    bool fail = true;
    // The question is asked when a row is read, so Current throws; once the callback succeeds, the
    // same first row is still there.
    SQLiteResultsIterator results(false, [&]() -> bool {
        if (fail)
            throw SQLiteError(0, "values in database are empty");
        return false;
    });
    Fill(results, db.DatabasePath(), "SELECT PatientName FROM DICOM_FILES ORDER BY id");
    EXPECT_THROW(results.Current(), SQLiteError);
    fail = false;
    EXPECT_EQ("Doe^John", results.Current()->Current()->ToString());
}

}  // namespace
