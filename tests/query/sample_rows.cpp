/*
 * Holds the SQL that fills a fresh query database with its sample records. kSampleFiles inserts
 * received files for two patients, three studies and four instances. kSourceImageRows builds a
 * table and a view that a sequence sub-query reads. SqliteQueryDatabase runs them in that order.
 */
#include "sample_rows.h"

// Files 1 and 2 share a study and a series, which gives the counts of two instances that the tests
// expect. The doubled quote in O''Neil^Ann is SQL's escape for a quote inside a literal, so the
// name is stored as O'Neil^Ann.
const char kSampleFiles[] =
    "INSERT INTO DICOM_FILES (id, patient_name, patient_id, patient_birth_date, patient_sex, study_instance_uid,"
    " study_id, study_date_time, accession_number, modality, series_number, series_instance_uid, instance_number,"
    " sop_instance_uid, sop_class_uid, transfer_syntax_uid, source_ae_title, image_id, rel_path) VALUES"
    " (1, 'Smith^John', 'PID1', '1970-03-04', 'M', '1.2.826.0.1.1', 'S1', '2020-01-15 10:20:30.000', 'ACC1', 'CT',"
    "  '1', '1.2.826.0.1.1.1', '1', '1.2.826.0.1.1.1.1', '1.2.840.10008.5.1.4.1.1.2', '1.2.840.10008.1.2.1', 'MOD1',"
    "  1, 'a/1.dcm'),"
    " (2, 'Smith^John', 'PID1', '1970-03-04', 'M', '1.2.826.0.1.1', 'S1', '2020-01-15 10:20:30.000', 'ACC1', 'CT',"
    "  '1', '1.2.826.0.1.1.1', '2', '1.2.826.0.1.1.1.2', '1.2.840.10008.5.1.4.1.1.2', '1.2.840.10008.1.2.1', 'MOD1',"
    "  2, 'a/2.dcm'),"
    " (3, 'Smith^John', 'PID1', '1970-03-04', 'M', '1.2.826.0.1.2', 'S2', '2020-02-20 08:00:00.000', 'ACC2', 'MR',"
    "  '1', '1.2.826.0.1.2.1', '1', '1.2.826.0.1.2.1.1', '1.2.840.10008.5.1.4.1.1.4', '1.2.840.10008.1.2.1', 'MOD1',"
    "  3, 'b/1.dcm'),"
    " (4, 'O''Neil^Ann', 'PID2', '1980-12-31', 'F', '1.2.826.0.1.3', 'S3', '2019-12-31 23:59:59.000', 'ACC3', 'CT',"
    "  '1', '1.2.826.0.1.3.1', '1', '1.2.826.0.1.3.1.1', '1.2.840.10008.5.1.4.1.1.2', '1.2.840.10008.1.2.1', 'MOD2',"
    "  4, 'c/1.dcm');";

// Both rows carry image_id 2, the id a sub-query gives as the sequence value. The view renames
// image_id to SourceImageSequence, the column matched against that id, and renames the UIDs to the
// attribute names the answer shows.
const char kSourceImageRows[] =
    "CREATE TABLE SOURCE_IMAGES (image_id INTEGER, sop_class_uid VARCHAR(64), sop_instance_uid VARCHAR(64));"
    "INSERT INTO SOURCE_IMAGES VALUES (2, '1.2.840.10008.5.1.4.1.1.2', '1.2.826.0.1.1.1.1'),"
    " (2, '1.2.840.10008.5.1.4.1.1.2', '1.2.826.0.9.9');"
    "CREATE VIEW CFIND_SourceImageSequence_VIEW AS SELECT image_id AS SourceImageSequence,"
    " sop_instance_uid AS ReferencedSOPInstanceUID, sop_class_uid AS ReferencedSOPClassUID FROM SOURCE_IMAGES;";
