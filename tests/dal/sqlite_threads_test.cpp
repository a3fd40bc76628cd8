/*
 * Four threads share one connection, each updating and counting only its own rows, so that a
 * change count or result that belongs to a neighbour's statement is caught. Owner k has k rows, so
 * each of its UPDATEs must report k. The final sum proves no update was lost: 300 rounds times
 * 1+2+3+4 rows is 3000.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "sqlite_database.h"

namespace {

// Four threads on the one connection each change a different number of rows and must each read
// their own count, never a neighbour's.
TEST(SQLiteThreads, EachStatementReadsItsOwnChangeCount)
{
    SqliteDatabase db;
    // Turning synchronous off only speeds up the 2400 statements; correctness is checked by
    // counts.
    db.Run("PRAGMA synchronous = OFF; CREATE TABLE W (owner INTEGER, n INTEGER)");
    for (int owner = 1; owner <= 4; ++owner) {
        for (int i = 0; i < owner; ++i)
            db.Dal().Execute(SqlStatement("INSERT INTO W VALUES (").Integer(owner).Sql(", 0)"));
    }
    // Atomic because all four threads increment it.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int owner = 1; owner <= 4; ++owner) {
        threads.emplace_back([&db, &wrong, owner]() {
            for (int round = 0; round < 300; ++round) {
                const int changed =
                    db.Dal().Execute(SqlStatement("UPDATE W SET n = n + 1 WHERE owner = ").Integer(owner));
                if (changed != owner)
                    ++wrong;
                if (db.Dal().GetInt(SqlStatement("SELECT count(*) FROM W WHERE owner = ").Integer(owner)) != owner)
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, wrong.load());
    EXPECT_EQ(300 * 10, db.Dal().GetInt(SqlStatement("SELECT sum(n) FROM W")));
}

}  // namespace
