-- The plug-in's database on SQLite: settings, received files, MPPS, storage commitment,
-- applications, presentation profiles and the query views. The plug-in never creates or alters
-- these objects; scripts/create-database.sh makes a database from this file.
-- SQLite resolves table, view and column names without regard to letter case, as the plug-in's
-- statements expect. Dates are text 'YYYY-MM-DD', date-times 'YYYY-MM-DD hh:mm:ss.ffffff'; the query
-- views answer in the DICOM forms YYYYMMDD and hhmmss.ffffff (the fraction without trailing zeros, none
-- when it is zero: as texts these compare as the times).
-- SQLite holds no stored procedures: there is no storage-location procedure (received files are
-- refused and go to "rejects"), no worklist procedure and no storage-commitment task queue.

-- Settings --------------------------------------------------------------------------------------

CREATE TABLE CONFIGURATION (
    conf_id   INTEGER NOT NULL DEFAULT 1,  -- configuration set
    confkey   TEXT    NOT NULL,
    confvalue TEXT,
    PRIMARY KEY (conf_id, confkey)
);

CREATE VIEW CONFIGURATION_VIEW AS
    SELECT confkey, confvalue, conf_id FROM CONFIGURATION;

CREATE TABLE STORAGE_ROOTS (
    root_dir_id INTEGER PRIMARY KEY,  -- the value of "storage_root_id"
    local_path  TEXT NOT NULL         -- the storage folder, without a trailing separator
);

-- Received files --------------------------------------------------------------------------------

CREATE TABLE DICOM_FILES (
    id                  INTEGER PRIMARY KEY,
    patient_name        TEXT,
    patient_id          TEXT,
    patient_birth_date  TEXT,  -- 'YYYY-MM-DD'
    patient_sex         TEXT,
    study_instance_uid  TEXT,
    study_id            TEXT,
    study_date_time     TEXT,  -- 'YYYY-MM-DD hh:mm:ss.ffffff'
    accession_number    TEXT,
    modality            TEXT,
    series_number       TEXT,
    series_instance_uid TEXT,
    instance_number     TEXT,
    sop_instance_uid    TEXT,
    sop_class_uid       TEXT,
    transfer_syntax_uid TEXT,
    source_ae_title     TEXT,
    image_id            INTEGER,
    rel_path            TEXT,  -- below the storage folder, "/" separated
    custom1             TEXT,
    custom2             TEXT,
    task_id             INTEGER  -- left NULL by the plug-in
);
CREATE INDEX DICOM_FILES_SOP_INSTANCE ON DICOM_FILES (sop_instance_uid);
-- One row per instance among those the plug-in replaces by its six keys (no task). An empty patient
-- key (NULL) equals another empty one, so an anonymous instance has one row too, and a name equals
-- itself with trailing "^" ("Conc^Test^^"). SQLite's SQL cannot drop the empty components inside a name
-- ("Kato^Ken^^=Y"): the plug-in's own function person_name_key, which its exact name keys use, is
-- unknown to other programs that write this file.
CREATE UNIQUE INDEX DICOM_FILES_INSTANCE ON DICOM_FILES (sop_instance_uid, sop_class_uid, series_instance_uid,
                                                         study_instance_uid, IFNULL(patient_id, ''),
                                                         rtrim(IFNULL(patient_name, ''), '^'))
    WHERE task_id IS NULL;
CREATE INDEX DICOM_FILES_STUDY ON DICOM_FILES (study_instance_uid);
CREATE INDEX DICOM_FILES_SERIES ON DICOM_FILES (series_instance_uid);
CREATE INDEX DICOM_FILES_PATIENT ON DICOM_FILES (patient_id);

-- MPPS ------------------------------------------------------------------------------------------

CREATE TABLE MPPS (
    id                            INTEGER PRIMARY KEY AUTOINCREMENT,
    sop_instance_uid              TEXT NOT NULL,
    patient_name                  TEXT,
    patient_id                    TEXT,
    patient_sex                   TEXT,
    patient_birth_date            TEXT,  -- 'YYYY-MM-DD'
    pps_id                        TEXT,
    performed_station_ae_title    TEXT,
    performed_station_name        TEXT,
    performed_location            TEXT,
    pps_start_datetime            TEXT,  -- 'YYYY-MM-DD hh:mm:ss.ffffff'
    pps_status                    TEXT,
    pps_desc                      TEXT,
    performed_procedure_type_desc TEXT,
    pps_end_datetime              TEXT,  -- 'YYYY-MM-DD hh:mm:ss.ffffff'
    modality                      TEXT,
    study_id                      TEXT,
    rel_path                      TEXT
);
-- One row per instance, whichever server files it.
CREATE UNIQUE INDEX MPPS_SOP_INSTANCE ON MPPS (sop_instance_uid);

CREATE TABLE MPPS_SPS (
    mpps_id                  INTEGER NOT NULL,  -- MPPS.id
    study_instance_uid       TEXT,
    accession_number         TEXT,
    requested_procedure_id   TEXT,
    requested_procedure_desc TEXT,
    sps_id                   TEXT,
    sps_desc                 TEXT
);
CREATE INDEX MPPS_SPS_MPPS ON MPPS_SPS (mpps_id);

-- A trigger rather than a foreign key: it holds on every connection, whatever its pragmas.
CREATE TRIGGER MPPS_DELETE_SPS AFTER DELETE ON MPPS
BEGIN
    DELETE FROM MPPS_SPS WHERE mpps_id = OLD.id;
END;

-- Applications ----------------------------------------------------------------------------------

CREATE TABLE DICOM_APPLICATIONS (
    ae_title TEXT PRIMARY KEY,
    host     TEXT NOT NULL,
    port     INTEGER NOT NULL
);

-- Storage commitment ----------------------------------------------------------------------------

-- response_status: 0 recorded (or answered on the requesting association), 1 the peer reported
-- every instance committed, 2 the peer reported failures, 3 sent by the results sender.
-- response_sent_on_assoc: 1 once the result went back on the requesting association (the status
-- stays 0 then).
CREATE TABLE STORAGE_COMMIT_REQUEST (
    scm_id               INTEGER PRIMARY KEY AUTOINCREMENT,
    scm_source_ae        TEXT NOT NULL,
    scm_transaction_uid  TEXT NOT NULL,
    scm_kind             TEXT,
    response_status      INTEGER NOT NULL DEFAULT 0,
    response_retry_count INTEGER NOT NULL DEFAULT 0,
    response_sent_on_assoc INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX STORAGE_COMMIT_REQUEST_TRANSACTION ON STORAGE_COMMIT_REQUEST (scm_transaction_uid);
-- The unfinished view's filter: years of finished requests are never read to find the few waiting.
CREATE INDEX STORAGE_COMMIT_REQUEST_UNFINISHED
    ON STORAGE_COMMIT_REQUEST (response_status, response_sent_on_assoc, response_retry_count);

-- status: NULL not reported, 1 committed, 2 failed (with failure_reason).
CREATE TABLE STORAGE_COMMIT_REQUEST_INSTANCES (
    scm_id           INTEGER NOT NULL,
    sop_class_uid    TEXT,
    sop_instance_uid TEXT,
    status           INTEGER,
    failure_reason   INTEGER
);
CREATE INDEX STORAGE_COMMIT_REQUEST_INSTANCES_SCM ON STORAGE_COMMIT_REQUEST_INSTANCES (scm_id);

-- Requests whose result is still to be sent: recorded, sent neither on the requesting association
-- nor by the results sender, and fewer than five failed sends. A requester missing from
-- DICOM_APPLICATIONS (no host and port) can get its result only on its own association: its request
-- is listed only until a send has failed. Read by position; the sixth column spares the sender a
-- statement per request.
CREATE VIEW UNFINISHED_STORAGE_COMMIT_REQUESTS AS
    SELECT R.scm_id, R.scm_source_ae, A.host, A.port, R.scm_transaction_uid, R.response_retry_count
    FROM STORAGE_COMMIT_REQUEST R
    LEFT JOIN DICOM_APPLICATIONS A ON A.ae_title = R.scm_source_ae
    WHERE R.response_status = 0 AND R.response_sent_on_assoc = 0 AND R.response_retry_count < 5
      AND R.scm_id > 0 AND (A.ae_title IS NOT NULL OR R.response_retry_count = 0);

-- An instance is committed when a peer reported it so, or, unreported, when a file of that class
-- and instance is on record; the plug-in answers it committed only when that file is also in place
-- (anything else it answers failed). Read by position.
CREATE VIEW STORAGE_COMMIT_SUCCEEDED_INSTANCES AS
    SELECT I.scm_id, I.sop_class_uid, I.sop_instance_uid
    FROM STORAGE_COMMIT_REQUEST_INSTANCES I
    WHERE I.status = 1
       OR (I.status IS NULL AND EXISTS (SELECT 1 FROM DICOM_FILES F
                                        WHERE F.sop_instance_uid = I.sop_instance_uid
                                          AND F.sop_class_uid = I.sop_class_uid));

CREATE VIEW STORAGE_COMMIT_FAILED_INSTANCES AS
    SELECT I.scm_id, I.sop_class_uid, I.sop_instance_uid
    FROM STORAGE_COMMIT_REQUEST_INSTANCES I
    WHERE I.status = 2
       OR (I.status IS NULL AND NOT EXISTS (SELECT 1 FROM DICOM_FILES F
                                            WHERE F.sop_instance_uid = I.sop_instance_uid
                                              AND F.sop_class_uid = I.sop_class_uid));

-- Presentation profiles -------------------------------------------------------------------------

CREATE TABLE TRANSFER_SYNTAX_GROUP (
    ts_group TEXT NOT NULL,
    ts_order TEXT NOT NULL,
    ts_uid   TEXT NOT NULL,
    CHECK (length(ts_group) <= 64 AND length(ts_order) <= 64 AND length(ts_uid) <= 64)
);

CREATE TABLE DCM_PROFILES (
    id            INTEGER PRIMARY KEY,
    profile_name  TEXT NOT NULL,
    sop_class_uid TEXT NOT NULL,
    ts_group      TEXT NOT NULL,
    CHECK (length(profile_name) <= 64 AND length(sop_class_uid) <= 64 AND length(ts_group) <= 64)
);

-- Which profile an association between two AE titles is offered; empty: the default acceptance.
CREATE TABLE PCONTEXTS_BY_AETITLE (
    PROFILE_NAME    TEXT NOT NULL,
    CALLING_AETITLE TEXT NOT NULL,
    CALLED_AETITLE  TEXT NOT NULL
);

CREATE VIEW DCM_PROFILES_VIEW AS
    SELECT P.sop_class_uid AS SOP_CLASS_UID, T.ts_uid AS TS_UID, P.profile_name AS PROFILE_NAME
    FROM DCM_PROFILES P
    INNER JOIN TRANSFER_SYNTAX_GROUP T ON T.ts_group = P.ts_group;

-- C-FIND views, one per query level, columns named by the attributes' keywords -------------------

CREATE VIEW CFIND_PATIENT_VIEW AS
    SELECT patient_name AS PatientName,
           patient_id AS PatientID,
           replace(max(patient_birth_date), '-', '') AS PatientBirthDate,
           max(patient_sex) AS PatientSex,
           count(DISTINCT study_instance_uid) AS NumberOfPatientRelatedStudies,
           count(DISTINCT series_instance_uid) AS NumberOfPatientRelatedSeries,
           count(*) AS NumberOfPatientRelatedInstances
    FROM DICOM_FILES
    GROUP BY patient_id, patient_name;

CREATE VIEW CFIND_STUDY_VIEW AS
    SELECT max(patient_name) AS PatientName,
           max(patient_id) AS PatientID,
           replace(max(patient_birth_date), '-', '') AS PatientBirthDate,
           max(patient_sex) AS PatientSex,
           study_instance_uid AS StudyInstanceUID,
           max(study_id) AS StudyID,
           replace(substr(max(study_date_time), 1, 10), '-', '') AS StudyDate,
           replace(substr(max(study_date_time), 12, 8), ':', '') ||
               CASE WHEN rtrim(substr(max(study_date_time), 21), '0') = '' THEN ''
                    ELSE '.' || rtrim(substr(max(study_date_time), 21), '0') END AS StudyTime,
           max(accession_number) AS AccessionNumber,
           (SELECT group_concat(modality, '\')
            FROM (SELECT DISTINCT M.modality FROM DICOM_FILES M
                  WHERE M.study_instance_uid = F.study_instance_uid AND M.modality <> ''
                  ORDER BY M.modality)) AS ModalitiesInStudy,
           count(DISTINCT series_instance_uid) AS NumberOfStudyRelatedSeries,
           count(*) AS NumberOfStudyRelatedInstances
    FROM DICOM_FILES F
    GROUP BY study_instance_uid;

CREATE VIEW CFIND_SERIES_VIEW AS
    SELECT max(patient_id) AS PatientID,
           max(study_instance_uid) AS StudyInstanceUID,
           series_instance_uid AS SeriesInstanceUID,
           max(modality) AS Modality,
           max(series_number) AS SeriesNumber,
           count(*) AS NumberOfSeriesRelatedInstances
    FROM DICOM_FILES
    GROUP BY series_instance_uid;

CREATE VIEW CFIND_IMAGE_VIEW AS
    SELECT patient_id AS PatientID,
           study_instance_uid AS StudyInstanceUID,
           series_instance_uid AS SeriesInstanceUID,
           sop_instance_uid AS SOPInstanceUID,
           sop_class_uid AS SOPClassUID,
           instance_number AS InstanceNumber
    FROM DICOM_FILES;

-- C-MOVE views: the file to send and the keys of the level and above as filters ----------------

-- The storage folder of the configured root (the lowest configuration set that names one).
CREATE VIEW STORAGE_ROOT_PATH AS
    SELECT S.local_path
    FROM STORAGE_ROOTS S
    INNER JOIN CONFIGURATION_VIEW C ON S.root_dir_id = C.confvalue
    WHERE C.confkey = 'storage_root_id'
    ORDER BY C.conf_id
    LIMIT 1;

CREATE VIEW CMOVE_IMAGE_VIEW AS
    SELECT (SELECT local_path FROM STORAGE_ROOT_PATH) || '/' || F.rel_path AS file_path,
           F.sop_class_uid AS SOPClassUID,
           F.sop_instance_uid AS SOPInstanceUID,
           F.transfer_syntax_uid AS TransferSyntaxUID,
           F.patient_id AS PatientID,
           F.study_instance_uid AS StudyInstanceUID,
           F.series_instance_uid AS SeriesInstanceUID
    FROM DICOM_FILES F
    WHERE F.rel_path IS NOT NULL AND F.rel_path <> '';

CREATE VIEW CMOVE_SERIES_VIEW AS
    SELECT file_path, SOPClassUID, SOPInstanceUID, TransferSyntaxUID, PatientID, StudyInstanceUID,
           SeriesInstanceUID
    FROM CMOVE_IMAGE_VIEW;

CREATE VIEW CMOVE_STUDY_VIEW AS
    SELECT file_path, SOPClassUID, SOPInstanceUID, TransferSyntaxUID, PatientID, StudyInstanceUID
    FROM CMOVE_IMAGE_VIEW;

CREATE VIEW CMOVE_PATIENT_VIEW AS
    SELECT file_path, SOPClassUID, SOPInstanceUID, TransferSyntaxUID, PatientID
    FROM CMOVE_IMAGE_VIEW;
