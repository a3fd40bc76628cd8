/*
 * Builds the SQLite fixture the data-access tests share. It sets up a program path inside a fresh
 * temporary folder and opens a SQLiteImpl beside it. It then creates fixed tables and rows for the
 * tests to read, and adds a row counter for checking what statements changed.
 */
#include "sqlite_database.h"

// The configuration statements read CONFIGURATION_VIEW, so the view passes the plain table's three
// columns through unchanged.
const char kConfigurationSchema[] =
    "CREATE TABLE CONFIGURATION (confkey TEXT, confvalue TEXT, conf_id INTEGER);"
    "CREATE VIEW CONFIGURATION_VIEW AS SELECT confkey, confvalue, conf_id FROM CONFIGURATION;"
    "CREATE TABLE STORAGE_ROOTS (root_dir_id INTEGER, local_path TEXT);";

// dal_ opens the file beside program_, which is built from dir_. Members initialise in declaration
// order, and the header declares dir_, program_ and dal_ in that order.
SqliteDatabase::SqliteDatabase() : program_(dir_.File("corvane")), dal_(new SQLiteImpl(program_))
{
    Run(kConfigurationSchema);
    // The PEER row's port text 70000 feeds the 16-bit wrapping tests. The dicom_log row, with
    // value 0 in set 1, is the only configuration row made here.
    Run("CREATE TABLE DICOM_FILES (id INTEGER PRIMARY KEY, PatientName TEXT, StudyInstanceUID TEXT, path TEXT);"
        "INSERT INTO DICOM_FILES VALUES (1, 'Doe^John', '1.2.3', '/s/1'), (2, 'Roe^Jane', '1.2.4', '/s/2');"
        "CREATE VIEW CFIND_STUDY_VIEW AS SELECT PatientName, StudyInstanceUID FROM DICOM_FILES;"
        "CREATE TABLE AE (ae_title TEXT, host TEXT, port TEXT, root TEXT);"
        "INSERT INTO CONFIGURATION VALUES ('dicom_log', '0', 1);"
        "INSERT INTO AE VALUES ('PEER', 'peer.host', '70000', '9'), ('OTHER', 'other.host', '104', '3');");
}

int SqliteDatabase::Count(const std::string& table)
{
    // The table enters through Name rather than as a bound value, because SQLite can't take a
    // table name as a bound parameter.
    return dal_->GetRequiredInt(SqlStatement("SELECT count(*) FROM ").Name(table));
}
