-- The plug-in's database on MariaDB or MySQL: settings, received files, MPPS, storage commitment,
-- applications, presentation profiles, the query views, the worklist and the stored procedures.
-- The plug-in never creates or alters these objects; scripts/create-database.sh makes a database
-- from this file and then mariadb-level-views.sql with the mariadb client. Run again on a database
-- that has them, it leaves the tables as they are and replaces the views and routines: the upgrade of
-- an earlier database runs it after mariadb-upgrade.sql.
-- The server must resolve names without regard to letter case (lower_case_table_names=1, set before
-- its data folder is made): the plug-in writes one view's name in three letter cases.
-- Texts are utf8mb4. The query views answer dates as DATE values, the study time as its DICOM text.
-- A backslash is written as 0x5C, so the file reads the same with or without
-- NO_BACKSLASH_ESCAPES.

-- Tables, procedure arguments and literals compare in one collation.
ALTER DATABASE CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;

-- Settings --------------------------------------------------------------------------------------

CREATE TABLE IF NOT EXISTS CONFIGURATION (
    conf_id   INT          NOT NULL DEFAULT 1,  -- configuration set
    confkey   VARCHAR(64)  NOT NULL,
    confvalue VARCHAR(1024),
    PRIMARY KEY (conf_id, confkey),
    KEY CONFIGURATION_KEY (confkey)
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4 COLLATE = utf8mb4_unicode_ci;

CREATE OR REPLACE VIEW CONFIGURATION_VIEW AS
    SELECT confkey, confvalue, conf_id FROM CONFIGURATION;

CREATE TABLE IF NOT EXISTS STORAGE_ROOTS (
    root_dir_id INT          NOT NULL PRIMARY KEY,  -- the value of "storage_root_id"
    local_path  VARCHAR(512) NOT NULL               -- the storage folder, without a trailing separator
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4 COLLATE = utf8mb4_unicode_ci;

-- Received files --------------------------------------------------------------------------------

-- Queries match UIDs, IDs and codes exactly (binary), person names without regard to case but never
-- to accents; the columns carry the collation, so the comparisons still use their indexes.
CREATE TABLE IF NOT EXISTS DICOM_FILES (
    id                  BIGINT       NOT NULL AUTO_INCREMENT PRIMARY KEY,
    patient_name        VARCHAR(324) COLLATE utf8mb4_uca1400_as_ci,
    patient_id          VARCHAR(64)  COLLATE utf8mb4_bin,
    patient_birth_date  DATE,
    patient_sex         VARCHAR(16)  COLLATE utf8mb4_bin,
    study_instance_uid  VARCHAR(64)  COLLATE utf8mb4_bin,
    study_id            VARCHAR(16)  COLLATE utf8mb4_bin,
    study_date_time     DATETIME(6),  -- a study time's fraction to the microsecond
    accession_number    VARCHAR(64)  COLLATE utf8mb4_bin,
    modality            VARCHAR(16)  COLLATE utf8mb4_bin,
    series_number       VARCHAR(12)  COLLATE utf8mb4_bin,
    series_instance_uid VARCHAR(64)  COLLATE utf8mb4_bin,
    instance_number     VARCHAR(12)  COLLATE utf8mb4_bin,
    sop_instance_uid    VARCHAR(64)  COLLATE utf8mb4_bin,
    sop_class_uid       VARCHAR(64)  COLLATE utf8mb4_bin,
    transfer_syntax_uid VARCHAR(64)  COLLATE utf8mb4_bin,
    source_ae_title     VARCHAR(16),
    image_id            BIGINT,
    rel_path            VARCHAR(512),  -- below the storage folder, "/" separated
    custom1             VARCHAR(1024),
    custom2             VARCHAR(1024),
    task_id             BIGINT,        -- left NULL by the plug-in
    -- 1 for a row the plug-in replaces by its six keys (no task), NULL for the others.
    replaceable         TINYINT AS (IF(task_id IS NULL, 1, NULL)) PERSISTENT,
    -- The patient's keys as the unique key compares them: an empty one (NULL) equals another empty one,
    -- so an anonymous instance has one row too. A name is held without the empty components that end
    -- any of its groups ("^", blanks) and without empty groups at its end ("="): "Kato^Ken^^=^^" is
    -- "Kato^Ken", however many components another program wrote. This is where the database decides
    -- that two names are one (PersonNameKey says the same for the worklist: a generated column can't
    -- call a stored function); the query views answer names in this form, and the plug-in looks up an
    -- earlier copy by this column. The pattern sets its own options first ("(?^)(?-U)"), whatever
    -- default_regex_flags says, ends at the true end ("(?!(?s:.))": "$" also stops before a final line
    -- feed) and holds no backslash, which sql_mode reads two ways. The UIDs are never empty in a row
    -- (the storage-location procedure refuses an instance without them).
    patient_id_key      VARCHAR(64)  COLLATE utf8mb4_bin AS (IFNULL(patient_id, '')) PERSISTENT,
    patient_name_key    VARCHAR(324) COLLATE utf8mb4_uca1400_as_ci
                        AS (REGEXP_REPLACE(IFNULL(patient_name, ''), '(?^)(?-U)[ ^=]+(?!(?s:.))|[ ^]+(?==)', ''))
                        PERSISTENT,
    -- The six keys a stored instance replaces an earlier copy by: one such row per instance, however
    -- many senders store it at once. A row with a task (NULL here) is never a duplicate, as it is never
    -- replaced. 2577 bytes in utf8mb4, within InnoDB's 3072.
    UNIQUE KEY DICOM_FILES_INSTANCE (sop_instance_uid, sop_class_uid, series_instance_uid, study_instance_uid,
                                     patient_id_key, patient_name_key, replaceable),
    KEY DICOM_FILES_STUDY (study_instance_uid),
    KEY DICOM_FILES_SERIES (series_instance_uid),
    -- A patient-level query by ID or by name finds its patients' rows through these, and the patient
    -- view each patient's other instances by both.
    KEY DICOM_FILES_PATIENT (patient_id, patient_name_key),
    KEY DICOM_FILES_PATIENT_NAME (patient_name_key, patient_id),
    KEY DICOM_FILES_ACCESSION (accession_number)
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4 COLLATE = utf8mb4_unicode_ci;

-- Image ids handed out by the storage-location procedure. A sequence, not a table: taking a value
-- writes nothing the caller has to commit (values are cached, a gap after a restart is harmless), so
-- the call needs no durable commit of its own.
CREATE SEQUENCE IF NOT EXISTS IMAGE_ID_SEQUENCE START WITH 1 INCREMENT BY 1 CACHE 1000;

-- MPPS ------------------------------------------------------------------------------------------

CREATE TABLE IF NOT EXISTS MPPS (
    id                            BIGINT       NOT NULL AUTO_INCREMENT PRIMARY KEY,
    sop_instance_uid              VARCHAR(64)  NOT NULL,
    patient_name                  VARCHAR(324),
    patient_id                    VARCHAR(64),
    patient_sex                   VARCHAR(16),
    patient_birth_date            DATE,
    pps_id                        VARCHAR(16),
    performed_station_ae_title    VARCHAR(16),
    performed_station_name        VARCHAR(16),
    performed_location            VARCHAR(64),
    pps_start_datetime            DATETIME(6),
    pps_status                    VARCHAR(16),
    pps_desc                      VARCHAR(64),
    performed_procedure_type_desc VARCHAR(64),
    pps_end_datetime              DATETIME(6),
    modality                      VARCHAR(16),
    study_id                      VARCHAR(16),
    rel_path                      VARCHAR(512),
    -- One row per instance, whichever server files it.
    UNIQUE KEY MPPS_SOP_INSTANCE (sop_instance_uid)
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4 COLLATE = utf8mb4_unicode_ci;

-- The scheduled steps of a performed step go with it.
CREATE TABLE IF NOT EXISTS MPPS_SPS (
    mpps_id                  BIGINT NOT NULL,
    study_instance_uid       VARCHAR(64),
    accession_number         VARCHAR(64),
    requested_procedure_id   VARCHAR(16),
    requested_procedure_desc VARCHAR(64),
    sps_id                   VARCHAR(16),
    sps_desc                 VARCHAR(64),
    KEY MPPS_SPS_MPPS (mpps_id),
    CONSTRAINT MPPS_SPS_OF_MPPS FOREIGN KEY (mpps_id) REFERENCES MPPS (id) ON DELETE CASCADE
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4 COLLATE = utf8mb4_unicode_ci;

-- Applications ----------------------------------------------------------------------------------

CREATE TABLE IF NOT EXISTS DICOM_APPLICATIONS (
    ae_title VARCHAR(16) NOT NULL PRIMARY KEY,
    host     VARCHAR(64) NOT NULL,
    port     INT         NOT NULL
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4 COLLATE = utf8mb4_unicode_ci;

-- Storage commitment ----------------------------------------------------------------------------

-- response_status: 0 recorded (or answered on the requesting association), 1 the peer reported
-- every instance committed, 2 the peer reported failures, 3 sent by the results sender.
-- response_sent_on_assoc: 1 once the result went back on the requesting association (the status
-- stays 0 then).
CREATE TABLE IF NOT EXISTS STORAGE_COMMIT_REQUEST (
    scm_id               INT         NOT NULL AUTO_INCREMENT PRIMARY KEY,
    scm_source_ae        VARCHAR(16) NOT NULL,
    scm_transaction_uid  VARCHAR(64) NOT NULL,
    scm_kind             VARCHAR(16),
    response_status      INT         NOT NULL DEFAULT 0,
    response_retry_count INT         NOT NULL DEFAULT 0,
    response_sent_on_assoc INT       NOT NULL DEFAULT 0,
    KEY STORAGE_COMMIT_REQUEST_TRANSACTION (scm_transaction_uid),
    -- The unfinished view's filter: years of finished requests are never read to find the few waiting.
    KEY STORAGE_COMMIT_REQUEST_UNFINISHED (response_status, response_sent_on_assoc, response_retry_count)
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4 COLLATE = utf8mb4_unicode_ci;

-- status: NULL not reported, 1 committed, 2 failed (with failure_reason).
CREATE TABLE IF NOT EXISTS STORAGE_COMMIT_REQUEST_INSTANCES (
    scm_id           INT         NOT NULL,
    sop_class_uid    VARCHAR(64),
    sop_instance_uid VARCHAR(64),
    status           INT,
    failure_reason   INT,
    KEY STORAGE_COMMIT_REQUEST_INSTANCES_ITEM (scm_id, sop_instance_uid, sop_class_uid)
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4 COLLATE = utf8mb4_unicode_ci;

-- Requests whose result is still to be sent: recorded, sent neither on the requesting association
-- nor by the results sender, and fewer than five failed sends. A requester missing from
-- DICOM_APPLICATIONS (no host and port) can get its result only on its own association: its request
-- is listed only until a send has failed. Read by position; the sixth column spares the sender a
-- statement per request.
CREATE OR REPLACE VIEW UNFINISHED_STORAGE_COMMIT_REQUESTS AS
    SELECT R.scm_id, R.scm_source_ae, A.host, A.port, R.scm_transaction_uid, R.response_retry_count
    FROM STORAGE_COMMIT_REQUEST R
    LEFT JOIN DICOM_APPLICATIONS A ON A.ae_title = R.scm_source_ae
    WHERE R.response_status = 0 AND R.response_sent_on_assoc = 0 AND R.response_retry_count < 5
      AND R.scm_id > 0 AND (A.ae_title IS NOT NULL OR R.response_retry_count = 0);

-- An instance is committed when a peer reported it so, or, unreported, when a file of that class
-- and instance is on record; the plug-in answers it committed only when that file is also in place
-- (anything else it answers failed). Read by position.
CREATE OR REPLACE VIEW STORAGE_COMMIT_SUCCEEDED_INSTANCES AS
    SELECT I.scm_id, I.sop_class_uid, I.sop_instance_uid
    FROM STORAGE_COMMIT_REQUEST_INSTANCES I
    WHERE I.status = 1
       OR (I.status IS NULL AND EXISTS (SELECT 1 FROM DICOM_FILES F
                                        WHERE F.sop_instance_uid = I.sop_instance_uid
                                          AND F.sop_class_uid = I.sop_class_uid));

CREATE OR REPLACE VIEW STORAGE_COMMIT_FAILED_INSTANCES AS
    SELECT I.scm_id, I.sop_class_uid, I.sop_instance_uid
    FROM STORAGE_COMMIT_REQUEST_INSTANCES I
    WHERE I.status = 2
       OR (I.status IS NULL AND NOT EXISTS (SELECT 1 FROM DICOM_FILES F
                                            WHERE F.sop_instance_uid = I.sop_instance_uid
                                              AND F.sop_class_uid = I.sop_class_uid));

-- The database's own follow-up work; QueueTaskFromSCM adds a task per recorded request.
CREATE TABLE IF NOT EXISTS WORK_QUEUE (
    task_id     BIGINT      NOT NULL AUTO_INCREMENT PRIMARY KEY,
    task_type   VARCHAR(32) NOT NULL,
    scm_id      INT,
    task_status INT         NOT NULL DEFAULT 0,  -- 0 waiting
    created     DATETIME    NOT NULL DEFAULT CURRENT_TIMESTAMP,
    KEY WORK_QUEUE_STATUS (task_status)
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4 COLLATE = utf8mb4_unicode_ci;

-- Presentation profiles -------------------------------------------------------------------------

CREATE TABLE IF NOT EXISTS TRANSFER_SYNTAX_GROUP (
    ts_group VARCHAR(64) NOT NULL,
    ts_order INT         NOT NULL,
    ts_uid   VARCHAR(64) NOT NULL,
    PRIMARY KEY (ts_group, ts_order, ts_uid)
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4 COLLATE = utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS DCM_PROFILES (
    id            INT         NOT NULL PRIMARY KEY,
    profile_name  VARCHAR(64) NOT NULL,
    sop_class_uid VARCHAR(64) NOT NULL,
    ts_group      VARCHAR(64) NOT NULL,
    KEY DCM_PROFILES_NAME (profile_name, id)
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4 COLLATE = utf8mb4_unicode_ci;

-- Which profile an association between two AE titles is offered; empty: the default acceptance.
CREATE TABLE IF NOT EXISTS PCONTEXTS_BY_AETITLE (
    PROFILE_NAME    VARCHAR(64) NOT NULL,
    CALLING_AETITLE VARCHAR(16) NOT NULL,
    CALLED_AETITLE  VARCHAR(16) NOT NULL,
    KEY PCONTEXTS_BY_AETITLE_PAIR (CALLING_AETITLE, CALLED_AETITLE)
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4 COLLATE = utf8mb4_unicode_ci;

CREATE OR REPLACE VIEW DCM_PROFILES_VIEW AS
    SELECT P.sop_class_uid AS SOP_CLASS_UID, T.ts_uid AS TS_UID, P.profile_name AS PROFILE_NAME
    FROM DCM_PROFILES P
    INNER JOIN TRANSFER_SYNTAX_GROUP T ON T.ts_group = P.ts_group;

-- Modality worklist -----------------------------------------------------------------------------

-- One requested procedure of a patient.
CREATE TABLE IF NOT EXISTS MWL_REQUESTED_PROCEDURES (
    id                             INT          NOT NULL AUTO_INCREMENT PRIMARY KEY,
    accession_number               VARCHAR(16),
    patient_name                   VARCHAR(324),
    patient_id                     VARCHAR(64),
    patient_birth_date             DATE,
    patient_sex                    VARCHAR(16),
    study_instance_uid             VARCHAR(64),
    requesting_physician           VARCHAR(324),
    referring_physician_name       VARCHAR(324),
    requested_procedure_desc       VARCHAR(64),
    requested_procedure_id         VARCHAR(16),
    requested_procedure_priority   VARCHAR(16),
    KEY MWL_REQUESTED_PROCEDURES_PATIENT (patient_id),
    KEY MWL_REQUESTED_PROCEDURES_ACCESSION (accession_number)
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4 COLLATE = utf8mb4_unicode_ci;

-- The scheduled steps of a requested procedure; an empty station AE title is for every station.
CREATE TABLE IF NOT EXISTS MWL_SCHEDULED_STEPS (
    id                        INT          NOT NULL AUTO_INCREMENT PRIMARY KEY,
    requested_procedure       INT          NOT NULL,
    scheduled_station_ae      VARCHAR(16),
    scheduled_station_name    VARCHAR(16),
    modality                  VARCHAR(16),
    start_datetime            DATETIME,
    performing_physician_name VARCHAR(324),
    sps_desc                  VARCHAR(64),
    sps_location              VARCHAR(16),
    sps_id                    VARCHAR(16),
    sps_status                VARCHAR(16),
    KEY MWL_SCHEDULED_STEPS_PROCEDURE (requested_procedure),
    CONSTRAINT MWL_STEP_OF_PROCEDURE FOREIGN KEY (requested_procedure)
        REFERENCES MWL_REQUESTED_PROCEDURES (id) ON DELETE CASCADE
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4 COLLATE = utf8mb4_unicode_ci;

-- The items of ScheduledProcedureStepSequence, under the id of their requested procedure.
CREATE OR REPLACE VIEW CFIND_ScheduledProcedureStepSequence_VIEW AS
    SELECT S.requested_procedure AS ScheduledProcedureStepSequence,
           S.scheduled_station_ae AS ScheduledStationAETitle,
           S.scheduled_station_name AS ScheduledStationName,
           CAST(S.start_datetime AS DATE) AS ScheduledProcedureStepStartDate,
           CAST(S.start_datetime AS TIME) AS ScheduledProcedureStepStartTime,
           S.modality AS Modality,
           S.performing_physician_name AS ScheduledPerformingPhysicianName,
           S.sps_desc AS ScheduledProcedureStepDescription,
           S.sps_location AS ScheduledProcedureStepLocation,
           S.sps_id AS ScheduledProcedureStepID,
           S.sps_status AS ScheduledProcedureStepStatus
    FROM MWL_SCHEDULED_STEPS S;

-- C-FIND views, one per query level, columns named by the attributes' keywords (the patient, study
-- and series levels are in mariadb-level-views.sql) ---------------------------------------------------

CREATE OR REPLACE VIEW CFIND_IMAGE_VIEW AS
    SELECT patient_id AS PatientID,
           study_instance_uid AS StudyInstanceUID,
           series_instance_uid AS SeriesInstanceUID,
           sop_instance_uid AS SOPInstanceUID,
           sop_class_uid AS SOPClassUID,
           instance_number AS InstanceNumber
    FROM DICOM_FILES;

-- C-MOVE views: the file to send and the keys of the level and above as filters ----------------

-- The storage folder of the configured root (the lowest configuration set that names one).
CREATE OR REPLACE VIEW STORAGE_ROOT_PATH AS
    SELECT S.local_path
    FROM STORAGE_ROOTS S
    INNER JOIN CONFIGURATION_VIEW C ON S.root_dir_id = C.confvalue
    WHERE C.confkey = 'storage_root_id'
    ORDER BY C.conf_id
    LIMIT 1;

-- A stored path that is already whole (it begins with "/") is taken as it is.
CREATE OR REPLACE VIEW CMOVE_IMAGE_VIEW AS
    SELECT CASE WHEN F.rel_path LIKE '/%' THEN F.rel_path
                ELSE CONCAT((SELECT local_path FROM STORAGE_ROOT_PATH), '/', F.rel_path) END AS file_path,
           F.sop_class_uid AS SOPClassUID,
           F.sop_instance_uid AS SOPInstanceUID,
           F.transfer_syntax_uid AS TransferSyntaxUID,
           F.patient_id AS PatientID,
           F.study_instance_uid AS StudyInstanceUID,
           F.series_instance_uid AS SeriesInstanceUID
    FROM DICOM_FILES F
    WHERE F.rel_path IS NOT NULL AND F.rel_path <> '';

CREATE OR REPLACE VIEW CMOVE_SERIES_VIEW AS
    SELECT file_path, SOPClassUID, SOPInstanceUID, TransferSyntaxUID, PatientID, StudyInstanceUID,
           SeriesInstanceUID
    FROM CMOVE_IMAGE_VIEW;

CREATE OR REPLACE VIEW CMOVE_STUDY_VIEW AS
    SELECT file_path, SOPClassUID, SOPInstanceUID, TransferSyntaxUID, PatientID, StudyInstanceUID
    FROM CMOVE_IMAGE_VIEW;

CREATE OR REPLACE VIEW CMOVE_PATIENT_VIEW AS
    SELECT file_path, SOPClassUID, SOPInstanceUID, TransferSyntaxUID, PatientID
    FROM CMOVE_IMAGE_VIEW;

-- Stored procedures -----------------------------------------------------------------------------

DELIMITER //

-- True for a UID: digits in dot-separated parts, at most 64 characters. The pattern sets its own
-- options and ends at the true end, as patient_name_key's does: a UID with a line feed is no UID under
-- any default_regex_flags.
CREATE OR REPLACE FUNCTION IsDicomUid(uid VARCHAR(128)) RETURNS BOOLEAN DETERMINISTIC
BEGIN
    RETURN uid IS NOT NULL AND CHAR_LENGTH(uid) BETWEEN 1 AND 64 AND uid REGEXP '(?^)(?-U)^[0-9]+([.][0-9]+)*(?!(?s:.))';
END //

-- A worklist key matches: no key (''), or a like pattern with escape '!' ("%" and "_" as wildcards)
-- that the whole value matches exactly, letter case and accents counting.
CREATE OR REPLACE FUNCTION MwlTextMatches(value VARCHAR(324), wanted VARCHAR(324)) RETURNS BOOLEAN DETERMINISTIC
BEGIN
    RETURN wanted IS NULL OR wanted = '' OR value COLLATE utf8mb4_bin LIKE wanted ESCAPE '!';
END //

-- A person name as the rule for names makes it, the form DICOM_FILES.patient_name_key holds: each
-- group ("=") without its trailing "^" and blanks, the name without its trailing empty groups.
-- "Kato^Ken^^=^^" is "Kato^Ken". Without a regular expression: in a stored function the warning that
-- default_regex_flags=EXTRA gives every pattern is an error. Read as bytes, which no collation compares
-- another way; "=", "^" and " " are no part of any other UTF-8 character.
CREATE OR REPLACE FUNCTION PersonNameKey(name VARCHAR(324)) RETURNS VARCHAR(324) DETERMINISTIC
BEGIN
    DECLARE rest VARBINARY(1296) DEFAULT CAST(IFNULL(name, '') AS BINARY);
    DECLARE part VARBINARY(1296);
    DECLARE result VARBINARY(1296) DEFAULT '';
    DECLARE mark INT;
    LOOP
        SET mark = LOCATE('=', rest);
        SET part = IF(mark = 0, rest, LEFT(rest, mark - 1));
        WHILE RIGHT(part, 1) IN ('^', ' ') DO
            SET part = LEFT(part, LENGTH(part) - 1);
        END WHILE;
        SET result = CONCAT(result, part);
        IF mark = 0 THEN
            RETURN CONVERT(TRIM(TRAILING '=' FROM result) USING utf8mb4);
        END IF;
        SET result = CONCAT(result, '=');
        SET rest = SUBSTRING(rest, mark + 1);
    END LOOP;
END //

-- A worklist person-name key matches as MwlTextMatches, without regard to letter case; accents count.
-- Empty components and groups at the ends are no part of a name: "Kato^Ken^^=^^" is matched as
-- "Kato^Ken", which is how the server passes such a key.
CREATE OR REPLACE FUNCTION MwlNameMatches(value VARCHAR(324), wanted VARCHAR(324)) RETURNS BOOLEAN DETERMINISTIC
BEGIN
    RETURN wanted IS NULL OR wanted = ''
        OR PersonNameKey(value) COLLATE utf8mb4_uca1400_as_ci LIKE wanted ESCAPE '!';
END //

-- A worklist date key matches: no key, a date, or a range "from-", "-to", "from-to" (YYYYMMDD).
CREATE OR REPLACE FUNCTION MwlDateMatches(value DATE, wanted VARCHAR(64)) RETURNS BOOLEAN DETERMINISTIC
BEGIN
    DECLARE dash INT;
    DECLARE low VARCHAR(32);
    DECLARE high VARCHAR(32);
    IF wanted IS NULL OR wanted = '' THEN
        RETURN TRUE;
    END IF;
    IF value IS NULL THEN
        RETURN FALSE;
    END IF;
    SET dash = LOCATE('-', wanted);
    IF dash = 0 THEN
        RETURN value = STR_TO_DATE(wanted, '%Y%m%d');
    END IF;
    SET low = SUBSTRING(wanted, 1, dash - 1);
    SET high = SUBSTRING(wanted, dash + 1);
    RETURN (low = '' OR value >= STR_TO_DATE(low, '%Y%m%d'))
       AND (high = '' OR value <= STR_TO_DATE(high, '%Y%m%d'));
END //

-- Where a received instance goes: <storage root>/<study UID>/<series UID>/<image id>.dcm, the image
-- id new for every call. Status 0: the place; 1: no storage root is configured; 2: a UID is not a
-- valid UID (nothing a peer sends may place a file elsewhere).
-- It runs for every received file: the root is read as STORAGE_ROOT_PATH reads it and the UIDs
-- checked as IsDicomUid checks them, written out, because a view with LIMIT is materialised and a
-- stored function call costs a context of its own on each call.
CREATE OR REPLACE PROCEDURE getDicomStorageLocation(
    IN aeTitle VARCHAR(128), IN accessionNumber VARCHAR(128), IN MrN VARCHAR(128),
    IN patientName VARCHAR(128), IN patientSex VARCHAR(128), IN patientBirthdate DATETIME,
    IN StudyDate DATETIME, IN studyUID VARCHAR(128), IN seriesUID VARCHAR(128),
    OUT imageID BIGINT, OUT filepath VARCHAR(512), OUT Status INT)
BEGIN
    DECLARE root VARCHAR(512);
    SET imageID = 0;
    SET filepath = NULL;
    -- The settings first: read in conf_id order through their key, with no sort of their own.
    SELECT S.local_path INTO root
    FROM CONFIGURATION_VIEW C
    STRAIGHT_JOIN STORAGE_ROOTS S ON S.root_dir_id = C.confvalue
    WHERE C.confkey = 'storage_root_id'
    ORDER BY C.conf_id
    LIMIT 1;
    IF root IS NULL OR root = '' THEN
        SET Status = 1;
    ELSEIF NOT (studyUID IS NOT NULL AND CHAR_LENGTH(studyUID) BETWEEN 1 AND 64
                AND studyUID REGEXP '(?^)(?-U)^[0-9]+([.][0-9]+)*(?!(?s:.))')
        OR NOT (seriesUID IS NOT NULL AND CHAR_LENGTH(seriesUID) BETWEEN 1 AND 64
                AND seriesUID REGEXP '(?^)(?-U)^[0-9]+([.][0-9]+)*(?!(?s:.))') THEN
        SET Status = 2;
    ELSE
        SET imageID = NEXTVAL(IMAGE_ID_SEQUENCE);
        SET filepath = CONCAT(TRIM(TRAILING '/' FROM root), '/', studyUID, '/', seriesUID, '/', imageID, '.dcm');
        SET Status = 0;
    END IF;
END //

-- The worklist for a calling AE title: the requested procedures with a step for that station (or
-- for every station) that match the keys ('' for none; text keys are like patterns with escape '!'). The column
-- ScheduledProcedureStepSequence holds the id the steps are asked for by.
CREATE OR REPLACE PROCEDURE getModalityWorklistResponse(
    IN callingAE VARCHAR(16), IN AccessionNumber VARCHAR(64), IN PatientName VARCHAR(324),
    IN PatientID VARCHAR(64), IN PatientBirthDate VARCHAR(64), IN PatientSex VARCHAR(16),
    IN StudyInstanceUID VARCHAR(64), IN RequestingPhysician VARCHAR(324),
    IN RequestedProcedureDescription VARCHAR(64), IN RequestedProcedureID VARCHAR(16),
    IN RequestedProcedurePriority VARCHAR(16))
BEGIN
    SELECT R.accession_number AS AccessionNumber,
           R.patient_name AS PatientName,
           R.patient_id AS PatientID,
           R.patient_birth_date AS PatientBirthDate,
           R.patient_sex AS PatientSex,
           R.study_instance_uid AS StudyInstanceUID,
           R.requesting_physician AS RequestingPhysician,
           R.referring_physician_name AS ReferringPhysicianName,
           R.requested_procedure_desc AS RequestedProcedureDescription,
           R.requested_procedure_id AS RequestedProcedureID,
           R.requested_procedure_priority AS RequestedProcedurePriority,
           R.id AS ScheduledProcedureStepSequence
    FROM MWL_REQUESTED_PROCEDURES R
    WHERE EXISTS (SELECT 1 FROM MWL_SCHEDULED_STEPS S
                  WHERE S.requested_procedure = R.id
                    AND (S.scheduled_station_ae IS NULL OR S.scheduled_station_ae = ''
                         OR S.scheduled_station_ae = callingAE))
      AND MwlTextMatches(R.accession_number, AccessionNumber)
      AND MwlNameMatches(R.patient_name, PatientName)
      AND MwlTextMatches(R.patient_id, PatientID)
      AND MwlDateMatches(R.patient_birth_date, PatientBirthDate)
      AND MwlTextMatches(R.patient_sex, PatientSex)
      AND MwlTextMatches(R.study_instance_uid, StudyInstanceUID)
      AND MwlNameMatches(R.requesting_physician, RequestingPhysician)
      AND MwlTextMatches(R.requested_procedure_desc, RequestedProcedureDescription)
      AND MwlTextMatches(R.requested_procedure_id, RequestedProcedureID)
      AND MwlTextMatches(R.requested_procedure_priority, RequestedProcedurePriority)
    ORDER BY R.id;
END //

-- The scheduled steps of one requested procedure for a calling AE title, of the modalities that
-- Modality (a like pattern with escape '!', letter case counting) matches when it is not NULL.
CREATE OR REPLACE PROCEDURE getMwlSchedProcStep(IN callingAE VARCHAR(16), IN parentId INT, IN Modality VARCHAR(16))
BEGIN
    SELECT V.ScheduledStationAETitle, V.ScheduledStationName, V.ScheduledProcedureStepStartDate,
           V.ScheduledProcedureStepStartTime, V.Modality, V.ScheduledPerformingPhysicianName,
           V.ScheduledProcedureStepDescription, V.ScheduledProcedureStepLocation, V.ScheduledProcedureStepID,
           V.ScheduledProcedureStepStatus
    FROM CFIND_ScheduledProcedureStepSequence_VIEW V
    WHERE V.ScheduledProcedureStepSequence = parentId
      AND (V.ScheduledStationAETitle IS NULL OR V.ScheduledStationAETitle = ''
           OR V.ScheduledStationAETitle = callingAE)
      AND (Modality IS NULL OR Modality = '' OR V.Modality COLLATE utf8mb4_bin LIKE Modality ESCAPE '!')
    ORDER BY V.ScheduledProcedureStepStartDate, V.ScheduledProcedureStepStartTime;
END //

-- Hands a recorded storage-commitment request to the database's own processing.
CREATE OR REPLACE PROCEDURE QueueTaskFromSCM(IN scmId INT)
BEGIN
    INSERT INTO WORK_QUEUE (task_type, scm_id) VALUES ('storage_commitment', scmId);
END //

DELIMITER ;
