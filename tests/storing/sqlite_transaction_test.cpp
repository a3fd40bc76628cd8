#include <gtest/gtest.h>

#include "plugin/dal/sqlite/sqlite_impl.h"
#include "support/test_support.h"

namespace {

// The work of a transaction takes effect at its commit and not at all without one.
TEST(SqliteTransaction, TakesEffectOnlyWhenCommitted)
{
    testsupport::TempDir dir;
    SQLiteImpl dal(dir.File("corvane"));
    dal.Execute("CREATE TABLE t (v TEXT)");
    {
        std::unique_ptr<DalTransaction> transaction = dal.BeginTransaction();
        dal.Execute(SqlStatement("INSERT INTO t VALUES (").Text("undone").Sql(")"));
        EXPECT_EQ(1, dal.GetInt("SELECT COUNT(*) FROM t"));
    }
    EXPECT_EQ(0, dal.GetInt("SELECT COUNT(*) FROM t"));
    {
        std::unique_ptr<DalTransaction> transaction = dal.BeginTransaction();
        dal.Execute(SqlStatement("INSERT INTO t VALUES (").Text("kept").Sql(")"));
        transaction->Commit();
    }
    EXPECT_EQ("kept", dal.GetString("SELECT v FROM t"));
}

}  // namespace
