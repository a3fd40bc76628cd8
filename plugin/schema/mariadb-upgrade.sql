-- Brings the tables of a database made by any earlier version to this version; then mariadb.sql runs
-- again (it creates what is missing and replaces the views and routines) and mariadb-level-views.sql
-- (this version's study and series rows, their triggers and the level views):
--   cat mariadb-upgrade.sql mariadb.sql mariadb-level-views.sql | mariadb ... DATABASE
-- Rows of one instance that the earlier key held apart are reduced to the newest (MPPS rows of one
-- instance likewise); their files stay on disk. Every step reads each row a bounded number of times:
-- duplicates are found through an index, never by a scan per row. Running it again changes nothing
-- more.

-- The earlier triggers go first: the removals below are no changes of the studies on record.
DROP TRIGGER IF EXISTS DICOM_FILES_ADDED;
DROP TRIGGER IF EXISTS DICOM_FILES_REMOVED;
DROP TRIGGER IF EXISTS DICOM_FILES_CHANGED;

-- Image ids from a sequence that goes on after every id handed out before, so no new file takes the
-- name of one on disk.
CREATE SEQUENCE IF NOT EXISTS IMAGE_ID_SEQUENCE START WITH 1 INCREMENT BY 1 CACHE 1000;
SET @last_image_id = (SELECT GREATEST(IFNULL(MAX(image_id), 0),
                                      IFNULL((SELECT AUTO_INCREMENT - 1 FROM INFORMATION_SCHEMA.TABLES
                                              WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'IMAGE_IDS'), 0))
                      FROM DICOM_FILES);
-- SETVAL takes no expression; it never sets a sequence back.
PREPARE go_on_after FROM CONCAT('SELECT SETVAL(IMAGE_ID_SEQUENCE, ', @last_image_id, ') INTO @last_image_id');
EXECUTE go_on_after;
DEALLOCATE PREPARE go_on_after;
DROP TABLE IF EXISTS IMAGE_IDS;

-- The received files: the columns' collations and precision, no separate study date, and this
-- version's key columns under a plain index first, so the duplicates are found through it.
ALTER TABLE DICOM_FILES
    MODIFY patient_name        VARCHAR(324) COLLATE utf8mb4_uca1400_as_ci,
    MODIFY patient_id          VARCHAR(64)  COLLATE utf8mb4_bin,
    MODIFY patient_sex         VARCHAR(16)  COLLATE utf8mb4_bin,
    MODIFY study_instance_uid  VARCHAR(64)  COLLATE utf8mb4_bin,
    MODIFY study_id            VARCHAR(16)  COLLATE utf8mb4_bin,
    MODIFY study_date_time     DATETIME(6),
    MODIFY accession_number    VARCHAR(64)  COLLATE utf8mb4_bin,
    MODIFY modality            VARCHAR(16)  COLLATE utf8mb4_bin,
    MODIFY series_number       VARCHAR(12)  COLLATE utf8mb4_bin,
    MODIFY series_instance_uid VARCHAR(64)  COLLATE utf8mb4_bin,
    MODIFY instance_number     VARCHAR(12)  COLLATE utf8mb4_bin,
    MODIFY sop_instance_uid    VARCHAR(64)  COLLATE utf8mb4_bin,
    MODIFY sop_class_uid       VARCHAR(64)  COLLATE utf8mb4_bin,
    MODIFY transfer_syntax_uid VARCHAR(64)  COLLATE utf8mb4_bin,
    DROP KEY IF EXISTS DICOM_FILES_STUDY_DATE,
    DROP COLUMN IF EXISTS study_date,
    DROP KEY IF EXISTS DICOM_FILES_INSTANCE,
    DROP COLUMN IF EXISTS patient_id_key,
    DROP COLUMN IF EXISTS patient_name_key,
    ADD COLUMN IF NOT EXISTS replaceable TINYINT AS (IF(task_id IS NULL, 1, NULL)) PERSISTENT,
    ADD COLUMN patient_id_key VARCHAR(64) COLLATE utf8mb4_bin AS (IFNULL(patient_id, '')) PERSISTENT,
    ADD COLUMN patient_name_key VARCHAR(324) COLLATE utf8mb4_uca1400_as_ci
        AS (REGEXP_REPLACE(IFNULL(patient_name, ''), '(?^)(?-U)[ ^=]+(?!(?s:.))|[ ^]+(?==)', ''))
        PERSISTENT,
    ADD KEY DICOM_FILES_INSTANCE (sop_instance_uid, sop_class_uid, series_instance_uid, study_instance_uid,
                                  patient_id_key, patient_name_key, replaceable);

DELETE F FROM DICOM_FILES F JOIN DICOM_FILES G FORCE INDEX (DICOM_FILES_INSTANCE)
    ON G.sop_instance_uid = F.sop_instance_uid AND G.sop_class_uid = F.sop_class_uid
   AND G.series_instance_uid = F.series_instance_uid AND G.study_instance_uid = F.study_instance_uid
   AND G.patient_id_key = F.patient_id_key AND G.patient_name_key = F.patient_name_key
   AND G.replaceable = 1 AND F.replaceable = 1 AND G.id > F.id;

-- The patient keys hold the name key beside the ID (the accession key is made again after them, in the
-- order a new database has them).
ALTER TABLE DICOM_FILES
    DROP KEY DICOM_FILES_INSTANCE,
    ADD UNIQUE KEY DICOM_FILES_INSTANCE (sop_instance_uid, sop_class_uid, series_instance_uid, study_instance_uid,
                                         patient_id_key, patient_name_key, replaceable),
    DROP KEY IF EXISTS DICOM_FILES_PATIENT,
    DROP KEY IF EXISTS DICOM_FILES_PATIENT_NAME,
    DROP KEY IF EXISTS DICOM_FILES_ACCESSION,
    ADD KEY DICOM_FILES_PATIENT (patient_id, patient_name_key),
    ADD KEY DICOM_FILES_PATIENT_NAME (patient_name_key, patient_id),
    ADD KEY DICOM_FILES_ACCESSION (accession_number);

-- MPPS: times to the microsecond, one row per instance.
ALTER TABLE MPPS MODIFY pps_start_datetime DATETIME(6), MODIFY pps_end_datetime DATETIME(6);
DELETE M FROM MPPS M JOIN MPPS N FORCE INDEX (MPPS_SOP_INSTANCE)
    ON N.sop_instance_uid = M.sop_instance_uid AND N.id > M.id;
ALTER TABLE MPPS DROP KEY MPPS_SOP_INSTANCE, ADD UNIQUE KEY MPPS_SOP_INSTANCE (sop_instance_uid);

-- Storage commitment: whether a result went back on the requesting association.
ALTER TABLE STORAGE_COMMIT_REQUEST
    ADD COLUMN IF NOT EXISTS response_sent_on_assoc INT NOT NULL DEFAULT 0 AFTER response_retry_count,
    ADD KEY IF NOT EXISTS STORAGE_COMMIT_REQUEST_UNFINISHED (response_status, response_sent_on_assoc,
                                                             response_retry_count);
