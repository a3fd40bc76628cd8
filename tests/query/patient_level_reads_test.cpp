/*
 * Checks on MariaDB that the plug-in's find statement reads only the rows of the patients it
 * finds. The fixture fills DICOM_FILES with generated rows and opens its own ODBC connection. Each
 * case builds keys, has BuildFindSql make the statement and runs it on that connection. It then
 * counts the rows and compares the rise in the session's Handler_read counters with a bound per
 * patient found.
 */
#include <gtest/gtest.h>

#include <functional>

#include "plugin/dal/odbc/odbc_connection.h"
#include "plugin/dal/odbc/odbc_environment.h"
#include "plugin/dal/odbc/odbc_statement.h"
#include "plugin/query/find_sql.h"
#include "plugin/query/value_fromatter.h"
#include "mariadb_query_database.h"
#include "query_keys.h"

namespace {

const char kStudyRootFind[] = "1.2.840.10008.5.1.4.1.2.2.1";

// 100 patients of 20 instances each, 2 studies apiece; the odd patients' names written padded by
// another program, as "Lee^50^^^" and "Lee^51^^=^".
constexpr int kPatients = 100;
constexpr int kInstancesPerPatient = 20;
// 2000 rows, numbered 0 to 1999 by the seq table the constructor selects from.
constexpr int kRows = kPatients * kInstancesPerPatient;

class PatientLevelReads : public ::testing::Test {
protected:
    PatientLevelReads() : connection(environment, db.ConnectionString())
    {
        // Row seq belongs to patient seq DIV 20 and study seq DIV 10, so each patient has two
        // studies: seq 1015 is patient 50, ID P000050, study 1.2.3.101. An even patient number
        // gives a plain name; MOD 4 = 1 adds ^^^ and MOD 4 = 3 adds ^^=^, so 53 gives Lee^53^^^
        // and 51 gives Lee^51^^=^. ANALYZE TABLE refreshes the index statistics before any
        // statement is planned.
        db.Run("INSERT INTO DICOM_FILES (patient_name, patient_id, study_instance_uid, series_instance_uid,"
               " sop_instance_uid, sop_class_uid, rel_path)"
               " SELECT CONCAT('Lee^', seq DIV 20, IF(seq DIV 20 MOD 2 = 0, '', IF(seq DIV 20 MOD 4 = 1, '^^^', '^^=^'))),"
               " CONCAT('P', LPAD(seq DIV 20, 6, '0')), CONCAT('1.2.3.', seq DIV 10), CONCAT('1.2.3.', seq DIV 10, '.1'),"
               " CONCAT('1.2.3.', seq DIV 10, '.1.', seq), '1.2.840.10008.5.1.4.1.1.2', CONCAT('x/', seq, '.dcm')"
               " FROM seq_0_to_" + std::to_string(kRows - 1) + "; ANALYZE TABLE DICOM_FILES;");
    }

    // The handler reads of this session so far.
    long HandlerReads()
    {
        odbc::Statement statement(connection);
        statement.Execute("SHOW SESSION STATUS LIKE 'Handler_read%'");
        // Sums the values of every Handler_read% variable; column 2 of each row holds the value.
        long reads = 0;
        while (statement.Fetch() == odbc::S_OK) {
            std::string value;
            statement.ReadText(2, value);
            reads += std::stol(value);
        }
        return reads;
    }

    MariadbQueryDatabase db;
    odbc::Environment environment;
    odbc::Connection connection;
};

struct ReadCase {
    const char* what;
    const char* level;
    // Fills the keys; a Text key given a null value carries no value and only asks for that
    // attribute back.
    std::function<void(QueryKeys&)> keys;
    int matches;
};

// Lee^5* finds patient 5 and patients 50 to 59, hence 11. lee^51^^ finds the row stored as
// Lee^51^^=^ despite case and padding. The STUDY case answers patient 53's two studies.
const ReadCase kReadCases[] = {
    {"patient by ID", "PATIENT", [](QueryKeys& k) { k.Text("PatientID", "P000050").Text("PatientName", nullptr); }, 1},
    {"patient by exact name", "PATIENT", [](QueryKeys& k) { k.Text("PatientName", "Lee^60").Text("PatientID", nullptr); }, 1},
    {"patient by a name written padded", "PATIENT",
     [](QueryKeys& k) { k.Text("PatientName", "lee^51^^").Text("PatientID", nullptr); }, 1},
    {"patient by a name prefix", "PATIENT", [](QueryKeys& k) { k.Text("PatientName", "Lee^5*").Text("PatientID", nullptr); }, 11},
    {"patient by ID and name", "PATIENT", [](QueryKeys& k) { k.Text("PatientID", "P000053").Text("PatientName", "Lee^53"); }, 1},
    {"study by a name written padded", "STUDY",
     [](QueryKeys& k) { k.Text("PatientName", "Lee^53").Text("StudyInstanceUID", nullptr); }, 2},
};

}  // namespace

// The plug-in's own statement, run as the plug-in runs it: the rows it reads are those of the
// patients it finds (at most a few reads each), never every instance on record.
TEST_F(PatientLevelReads, PatientAndNameKeysReadTheRowsOfThePatientsFoundOnly)
{
    // Two calls in a row measure what one HandlerReads call adds to the counters by itself, so it
    // can be taken off each later difference.
    const long statusReads = [&] {
        const long first = HandlerReads();
        return HandlerReads() - first;
    }();
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.what);
        QueryKeys keys;
        c.keys(keys);
        ValueFromatter formatter;
        SqlStatement sql;
        bool unapplied = false;
        // These keys must yield FindSql::Statement; otherwise the test stops here.
        ASSERT_EQ(FindSql::Statement, BuildFindSql(db.Dal(), formatter, sql, "MOD1", &keys, kStudyRootFind, c.level,
                                                   unapplied, nullptr, -1));
        const long before = HandlerReads();
        int matches = 0;
        {
            odbc::Statement statement(connection);
            statement.Execute(sql);
            while (statement.Fetch() == odbc::S_OK)
                ++matches;
        }
        // Takes off the reads of the HandlerReads call that gave the second value.
        const long reads = HandlerReads() - before - statusReads;
        EXPECT_EQ(c.matches, matches) << sql.Display();
        // The bound is four reads per instance of each patient found, plus 20. One match allows
        // 4*20*1+20 = 100 reads and eleven allow 900, both below the 2000 rows a full scan reads.
        EXPECT_LE(reads, 4L * kInstancesPerPatient * c.matches + 20) << sql.Display();
    }
}
