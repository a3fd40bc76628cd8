/*
 * Checks how the set passed to the configuration statements picks rows. A set above zero reads
 * only that set's row. Set 0 leaves every row of a key in play, so the required reads take the
 * first row while plain GetString throws on two.
 */
#include <gtest/gtest.h>

#include "plugin/dal/sqlite/sqlite_error.h"
#include "plugin/settings/configuration_values.h"
#include "sqlite_database.h"

namespace {

// Two sets hold the same keys; without a set every row of a key counts.
TEST(ConfigurationReads, TheSetDecidesWhichRowsCount)
{
    SqliteDatabase db;
    db.Run("INSERT INTO CONFIGURATION VALUES ('ae_title', 'FIRST', 1), ('ae_title', 'SECOND', 2),"
           " ('storage_root_id', '1', 1), ('storage_root_id', '2', 2);"
           "INSERT INTO STORAGE_ROOTS VALUES (1, '/one'), (2, '/two');");
    DAL& dal = db.Dal();

    EXPECT_EQ("FIRST", dal.GetRequiredString(ConfigurationStatement("ae_title", 0)));
    EXPECT_EQ("FIRST", dal.GetRequiredLongString(LongConfigurationStatement("ae_title", 0)));
    try {
        dal.GetString(ConfigurationStatement("ae_title", 0));
        ADD_FAILURE() << "two rows read as one";
    } catch (const SQLiteError& e) {
        EXPECT_STREQ("error: more than one row in table.", e.what());
    }
    // With set 0 the join matches both storage_root_id rows, one per set, so two paths come back
    // and GetString throws.
    EXPECT_THROW(dal.GetString(StorageRootStatement(0)), SQLiteError);

    EXPECT_EQ("SECOND", dal.GetString(ConfigurationStatement("ae_title", 2)));
    EXPECT_EQ("SECOND", dal.GetRequiredLongString(LongConfigurationStatement("ae_title", 2)));
    EXPECT_EQ("/two", dal.GetString(StorageRootStatement(2)));
    EXPECT_EQ("/one", dal.GetString(StorageRootStatement(1)));
    // A set with no row for the key reads as empty text rather than throwing.
    EXPECT_EQ("", dal.GetString(StorageRootStatement(3)));
    EXPECT_EQ("", dal.GetString(ConfigurationStatement("ae_title", 3)));
    // The only dicom_log row the fixture inserts holds '0' in set 1, so logging reads as off for
    // set 0.
    EXPECT_FALSE(IsDicomLogEnabled(dal, 0));
}

}  // namespace
