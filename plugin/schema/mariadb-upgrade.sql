-- Brings DICOM_FILES of a database made by an earlier version to this version; run
-- mariadb-level-views.sql right after it, which gives the database this version's study and series
-- rows, their triggers and the level views (scripts/create-database.sh ... --upgrade runs both).
-- Rows of one instance that the earlier key held apart are reduced to the newest; their files stay on
-- disk. Running it again changes nothing more.

-- The earlier triggers go first: the removals below are no changes of the studies on record.
DROP TRIGGER IF EXISTS DICOM_FILES_ADDED;
DROP TRIGGER IF EXISTS DICOM_FILES_REMOVED;
DROP TRIGGER IF EXISTS DICOM_FILES_CHANGED;

-- Times to the microsecond.
ALTER TABLE DICOM_FILES MODIFY study_date_time DATETIME(6);
ALTER TABLE MPPS MODIFY pps_start_datetime DATETIME(6), MODIFY pps_end_datetime DATETIME(6);

-- The keys as mariadb.sql defines them.
ALTER TABLE DICOM_FILES
    DROP KEY IF EXISTS DICOM_FILES_INSTANCE,
    DROP COLUMN IF EXISTS patient_id_key,
    DROP COLUMN IF EXISTS patient_name_key,
    ADD COLUMN IF NOT EXISTS replaceable TINYINT AS (IF(task_id IS NULL, 1, NULL)) PERSISTENT,
    ADD COLUMN patient_id_key VARCHAR(64) COLLATE utf8mb4_bin AS (IFNULL(patient_id, '')) PERSISTENT,
    ADD COLUMN patient_name_key VARCHAR(324) COLLATE utf8mb4_uca1400_as_ci
        AS (REGEXP_REPLACE(IFNULL(patient_name, ''), '(?^)(?-U)[ ^=]+(?!(?s:.))|[ ^]+(?==)', ''))
        PERSISTENT;

DELETE F FROM DICOM_FILES F JOIN DICOM_FILES G
    ON G.id > F.id AND G.replaceable = 1 AND F.replaceable = 1
   AND G.sop_instance_uid = F.sop_instance_uid AND G.sop_class_uid = F.sop_class_uid
   AND G.series_instance_uid = F.series_instance_uid AND G.study_instance_uid = F.study_instance_uid
   AND G.patient_id_key = F.patient_id_key AND G.patient_name_key = F.patient_name_key;

ALTER TABLE DICOM_FILES
    ADD UNIQUE KEY DICOM_FILES_INSTANCE (sop_instance_uid, sop_class_uid, series_instance_uid, study_instance_uid,
                                         patient_id_key, patient_name_key, replaceable);
