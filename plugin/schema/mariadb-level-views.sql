-- The C-FIND views of the patient, study and series levels, and the study and series rows that the
-- triggers of DICOM_FILES keep for them. Run after mariadb.sql. Everything here follows from
-- DICOM_FILES alone, so the file may run again on a database that has it: it replaces each object and
-- fills the rows from the instances on record (a database made by an earlier version gets this
-- version's rows so, after mariadb-upgrade.sql).

-- The studies and series on record, for the query views: the values of the latest instance on record
-- of each, so a query reads one row per study or series and its indexes, never every instance.
-- values_file_id: the instance the values were taken from, the latest on record when they were.
-- later_files: 1 once an instance with the same values was added after it; those are the only
-- instances above values_file_id (one with other values takes the row), so a removal finds the new
-- latest instance next to the one it removes, never past the rows the same statement removed.
-- The patient name is held in the form DICOM_FILES.patient_name_key gives it. The study time is the
-- DICOM text HHMMSS with its fraction (no trailing zeros): as texts these compare as the times.
CREATE OR REPLACE TABLE DICOM_STUDIES (
    study_instance_uid VARCHAR(64)  COLLATE utf8mb4_bin NOT NULL PRIMARY KEY,
    values_file_id     BIGINT       NOT NULL,
    later_files        TINYINT      NOT NULL DEFAULT 0,
    patient_name       VARCHAR(324) COLLATE utf8mb4_uca1400_as_ci,
    patient_id         VARCHAR(64)  COLLATE utf8mb4_bin,
    patient_birth_date DATE,
    patient_sex        VARCHAR(16)  COLLATE utf8mb4_bin,
    study_id           VARCHAR(16)  COLLATE utf8mb4_bin,
    study_date_time    DATETIME(6),
    study_date         DATE,
    study_time         VARCHAR(13)  COLLATE utf8mb4_bin,
    accession_number   VARCHAR(64)  COLLATE utf8mb4_bin,
    KEY DICOM_STUDIES_PATIENT (patient_id),
    KEY DICOM_STUDIES_PATIENT_NAME (patient_name),
    KEY DICOM_STUDIES_ACCESSION (accession_number),
    KEY DICOM_STUDIES_DATE (study_date)
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4 COLLATE = utf8mb4_unicode_ci;

-- A study's modalities are those of its series: ModalitiesInStudy keys match through
-- DICOM_SERIES_MODALITY.
CREATE OR REPLACE TABLE DICOM_SERIES (
    series_instance_uid VARCHAR(64) COLLATE utf8mb4_bin NOT NULL PRIMARY KEY,
    values_file_id      BIGINT      NOT NULL,
    later_files         TINYINT     NOT NULL DEFAULT 0,
    study_instance_uid  VARCHAR(64) COLLATE utf8mb4_bin,
    patient_id          VARCHAR(64) COLLATE utf8mb4_bin,
    modality            VARCHAR(16) COLLATE utf8mb4_bin,
    series_number       VARCHAR(12) COLLATE utf8mb4_bin,
    KEY DICOM_SERIES_STUDY (study_instance_uid, modality),
    KEY DICOM_SERIES_MODALITY (modality, study_instance_uid)
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4 COLLATE = utf8mb4_unicode_ci;

-- One patient per ID and name, the name in its key form: rows that hold it with empty components at
-- its end are the same patient. A plain view, one row per patient (its first instance), with what is
-- counted or taken over its instances asked for through DICOM_FILES_PATIENT: a condition on the ID or
-- the name reaches the indexes as it stands, bound or not (a grouped view would be grouped whole
-- first, as MariaDB pushes no bound value into it), and only the keys a query asks for are read. An
-- empty name is answered as no name is.
CREATE OR REPLACE VIEW CFIND_PATIENT_VIEW AS
    SELECT F.patient_name_key AS PatientName,
           F.patient_id AS PatientID,
           (SELECT MAX(P.patient_birth_date) FROM DICOM_FILES P
            WHERE P.patient_id <=> F.patient_id AND P.patient_name_key = F.patient_name_key) AS PatientBirthDate,
           (SELECT MAX(P.patient_sex) FROM DICOM_FILES P
            WHERE P.patient_id <=> F.patient_id AND P.patient_name_key = F.patient_name_key) AS PatientSex,
           (SELECT COUNT(DISTINCT P.study_instance_uid) FROM DICOM_FILES P
            WHERE P.patient_id <=> F.patient_id AND P.patient_name_key = F.patient_name_key)
               AS NumberOfPatientRelatedStudies,
           (SELECT COUNT(DISTINCT P.series_instance_uid) FROM DICOM_FILES P
            WHERE P.patient_id <=> F.patient_id AND P.patient_name_key = F.patient_name_key)
               AS NumberOfPatientRelatedSeries,
           (SELECT COUNT(*) FROM DICOM_FILES P
            WHERE P.patient_id <=> F.patient_id AND P.patient_name_key = F.patient_name_key)
               AS NumberOfPatientRelatedInstances
    FROM DICOM_FILES F
    WHERE NOT EXISTS (SELECT 1 FROM DICOM_FILES E
                      WHERE E.patient_id <=> F.patient_id AND E.patient_name_key = F.patient_name_key
                        AND E.id < F.id);

-- The study and series views read one row per study or series (DICOM_STUDIES, DICOM_SERIES) and count
-- what belongs to it through the indexes: a query costs what it finds. They are plain views, so the
-- conditions reach the tables' indexes (a grouped view would be grouped whole first).
CREATE OR REPLACE VIEW CFIND_SERIES_VIEW AS
    SELECT R.patient_id AS PatientID,
           R.study_instance_uid AS StudyInstanceUID,
           R.series_instance_uid AS SeriesInstanceUID,
           R.modality AS Modality,
           R.series_number AS SeriesNumber,
           (SELECT COUNT(*) FROM DICOM_FILES C
            WHERE C.series_instance_uid = R.series_instance_uid) AS NumberOfSeriesRelatedInstances
    FROM DICOM_SERIES R
    WHERE EXISTS (SELECT 1 FROM DICOM_FILES F WHERE F.series_instance_uid = R.series_instance_uid);

CREATE OR REPLACE VIEW CFIND_STUDY_VIEW AS
    SELECT S.patient_name AS PatientName,
           S.patient_id AS PatientID,
           S.patient_birth_date AS PatientBirthDate,
           S.patient_sex AS PatientSex,
           S.study_instance_uid AS StudyInstanceUID,
           S.study_id AS StudyID,
           S.study_date AS StudyDate,
           S.study_time AS StudyTime,
           S.accession_number AS AccessionNumber,
           (SELECT GROUP_CONCAT(DISTINCT NULLIF(M.modality, '') ORDER BY M.modality SEPARATOR 0x5C)
            FROM DICOM_SERIES M WHERE M.study_instance_uid = S.study_instance_uid
              AND EXISTS (SELECT 1 FROM DICOM_FILES F WHERE F.series_instance_uid = M.series_instance_uid))
               AS ModalitiesInStudy,
           (SELECT COUNT(*) FROM DICOM_SERIES R WHERE R.study_instance_uid = S.study_instance_uid
              AND EXISTS (SELECT 1 FROM DICOM_FILES F WHERE F.series_instance_uid = R.series_instance_uid))
               AS NumberOfStudyRelatedSeries,
           (SELECT COUNT(*) FROM DICOM_FILES C
            WHERE C.study_instance_uid = S.study_instance_uid) AS NumberOfStudyRelatedInstances
    FROM DICOM_STUDIES S
    WHERE EXISTS (SELECT 1 FROM DICOM_FILES F WHERE F.study_instance_uid = S.study_instance_uid);

DELIMITER //

-- The triggers below keep the rows from DICOM_FILES alone, whoever changes it on whatever connection:
-- nothing is carried from one statement to the next. What a trigger reads of a study or series row it
-- locks, so a store that compared its values with the row before a write has committed and is seen by
-- it, and one that compares them after sees the new row. Stores of one study at once, while one of
-- them changes its row, may meet in a deadlock; the plug-in then registers the one undone again.

-- The study's row brought in line with its latest instance, or removed when it has none. A pass that
-- finds the instance the pass before wrote ends it: an instance another sender added between the read
-- and the write is seen by the next pass; the bound only stops a refresh that instances keep
-- overtaking. below (when not NULL) leaves out that instance and those after it, for a removal that
-- holds the row and knows them gone; no store can come between its read and its write.
CREATE OR REPLACE PROCEDURE RefreshDicomStudy(IN studyUid VARCHAR(64), IN below BIGINT)
BEGIN
    DECLARE passes INT DEFAULT 0;
    DECLARE written BIGINT DEFAULT -1;
    DECLARE fileId BIGINT;
    DECLARE patientName TYPE OF DICOM_FILES.patient_name_key;
    DECLARE patientId TYPE OF DICOM_FILES.patient_id;
    DECLARE birthDate TYPE OF DICOM_FILES.patient_birth_date;
    DECLARE sex TYPE OF DICOM_FILES.patient_sex;
    DECLARE studyId TYPE OF DICOM_FILES.study_id;
    DECLARE dateTime TYPE OF DICOM_FILES.study_date_time;
    DECLARE accession TYPE OF DICOM_FILES.accession_number;
    DECLARE CONTINUE HANDLER FOR NOT FOUND SET fileId = NULL;
    refresh: LOOP
        SET fileId = NULL, passes = passes + 1;
        SELECT id, NULLIF(patient_name_key, ''), patient_id, patient_birth_date, patient_sex, study_id,
               study_date_time, accession_number
        INTO fileId, patientName, patientId, birthDate, sex, studyId, dateTime, accession
        FROM DICOM_FILES FORCE INDEX (DICOM_FILES_STUDY)
        WHERE study_instance_uid = studyUid AND id < IFNULL(below, 9223372036854775807)
        ORDER BY id DESC LIMIT 1 LOCK IN SHARE MODE;
        IF fileId <=> written OR passes > 4 THEN
            LEAVE refresh;
        ELSEIF fileId IS NULL THEN
            DELETE FROM DICOM_STUDIES WHERE study_instance_uid = studyUid;
        ELSE
            INSERT INTO DICOM_STUDIES (study_instance_uid, values_file_id, later_files, patient_name, patient_id,
                patient_birth_date, patient_sex, study_id, study_date_time, study_date, study_time, accession_number)
            VALUES (studyUid, fileId, 0, patientName, patientId, birthDate, sex, studyId, dateTime,
                CAST(dateTime AS DATE),
                IF(MICROSECOND(dateTime) = 0, DATE_FORMAT(dateTime, '%H%i%s'),
                   TRIM(TRAILING '0' FROM DATE_FORMAT(dateTime, '%H%i%s.%f'))),
                accession)
            ON DUPLICATE KEY UPDATE values_file_id = VALUES(values_file_id), later_files = 0,
                patient_name = VALUES(patient_name), patient_id = VALUES(patient_id),
                patient_birth_date = VALUES(patient_birth_date), patient_sex = VALUES(patient_sex),
                study_id = VALUES(study_id), study_date_time = VALUES(study_date_time),
                study_date = VALUES(study_date), study_time = VALUES(study_time),
                accession_number = VALUES(accession_number);
        END IF;
        IF below IS NOT NULL THEN
            LEAVE refresh;
        END IF;
        SET written = fileId;
    END LOOP;
END //

-- The series' row likewise.
CREATE OR REPLACE PROCEDURE RefreshDicomSeries(IN seriesUid VARCHAR(64), IN below BIGINT)
BEGIN
    DECLARE passes INT DEFAULT 0;
    DECLARE written BIGINT DEFAULT -1;
    DECLARE fileId BIGINT;
    DECLARE studyUid TYPE OF DICOM_FILES.study_instance_uid;
    DECLARE patientId TYPE OF DICOM_FILES.patient_id;
    DECLARE seriesModality TYPE OF DICOM_FILES.modality;
    DECLARE seriesNumber TYPE OF DICOM_FILES.series_number;
    DECLARE CONTINUE HANDLER FOR NOT FOUND SET fileId = NULL;
    refresh: LOOP
        SET fileId = NULL, passes = passes + 1;
        SELECT id, study_instance_uid, patient_id, modality, series_number
        INTO fileId, studyUid, patientId, seriesModality, seriesNumber
        FROM DICOM_FILES FORCE INDEX (DICOM_FILES_SERIES)
        WHERE series_instance_uid = seriesUid AND id < IFNULL(below, 9223372036854775807)
        ORDER BY id DESC LIMIT 1 LOCK IN SHARE MODE;
        IF fileId <=> written OR passes > 4 THEN
            LEAVE refresh;
        ELSEIF fileId IS NULL THEN
            DELETE FROM DICOM_SERIES WHERE series_instance_uid = seriesUid;
        ELSE
            INSERT INTO DICOM_SERIES (series_instance_uid, values_file_id, later_files, study_instance_uid,
                patient_id, modality, series_number)
            VALUES (seriesUid, fileId, 0, studyUid, patientId, seriesModality, seriesNumber)
            ON DUPLICATE KEY UPDATE values_file_id = VALUES(values_file_id), later_files = 0,
                study_instance_uid = VALUES(study_instance_uid), patient_id = VALUES(patient_id),
                modality = VALUES(modality), series_number = VALUES(series_number);
        END IF;
        IF below IS NOT NULL THEN
            LEAVE refresh;
        END IF;
        SET written = fileId;
    END LOOP;
END //

-- Nearly every instance: its study and series rows carry its values already, one look-up of each; the
-- first such instance after a write marks the row. An instance with other values takes the row.
CREATE OR REPLACE TRIGGER DICOM_FILES_ADDED AFTER INSERT ON DICOM_FILES FOR EACH ROW
BEGIN
    -- NULL: no row, or one with other values; else the row's later_files.
    DECLARE studyLater, seriesLater TINYINT DEFAULT NULL;
    DECLARE CONTINUE HANDLER FOR NOT FOUND BEGIN END;
    SELECT IF(patient_name COLLATE utf8mb4_bin <=> NULLIF(NEW.patient_name_key, '')
              AND patient_id <=> NEW.patient_id AND patient_birth_date <=> NEW.patient_birth_date
              AND patient_sex <=> NEW.patient_sex AND study_id <=> NEW.study_id
              AND study_date_time <=> NEW.study_date_time AND accession_number <=> NEW.accession_number,
              later_files, NULL)
    INTO studyLater FROM DICOM_STUDIES WHERE study_instance_uid = NEW.study_instance_uid LOCK IN SHARE MODE;
    SELECT IF(study_instance_uid <=> NEW.study_instance_uid AND patient_id <=> NEW.patient_id
              AND modality <=> NEW.modality AND series_number <=> NEW.series_number, later_files, NULL)
    INTO seriesLater FROM DICOM_SERIES WHERE series_instance_uid = NEW.series_instance_uid LOCK IN SHARE MODE;
    IF studyLater IS NULL THEN
        CALL RefreshDicomStudy(NEW.study_instance_uid, NULL);
    ELSEIF studyLater = 0 THEN
        UPDATE DICOM_STUDIES SET later_files = 1 WHERE study_instance_uid = NEW.study_instance_uid;
    END IF;
    IF seriesLater IS NULL THEN
        CALL RefreshDicomSeries(NEW.series_instance_uid, NULL);
    ELSEIF seriesLater = 0 THEN
        UPDATE DICOM_SERIES SET later_files = 1 WHERE series_instance_uid = NEW.series_instance_uid;
    END IF;
END //

-- Only the removal of the instance a row's values were taken from changes the row. Its values go on
-- with the next instance after it when there is one (it has the same values), else with the latest
-- one before it. Each look-up starts beside the removed instance: a removal of many, in any order,
-- costs the same per instance.
CREATE OR REPLACE TRIGGER DICOM_FILES_REMOVED AFTER DELETE ON DICOM_FILES FOR EACH ROW
BEGIN
    DECLARE valuesId, nextId BIGINT;
    DECLARE later TINYINT;
    DECLARE CONTINUE HANDLER FOR NOT FOUND SET nextId = NULL;
    SET valuesId = NULL, nextId = NULL;
    SELECT values_file_id, later_files INTO valuesId, later
    FROM DICOM_STUDIES WHERE study_instance_uid = OLD.study_instance_uid FOR UPDATE;
    IF valuesId = OLD.id THEN
        IF later = 1 THEN
            SELECT id INTO nextId FROM DICOM_FILES FORCE INDEX (DICOM_FILES_STUDY)
            WHERE study_instance_uid = OLD.study_instance_uid AND id > OLD.id
            ORDER BY id LIMIT 1 LOCK IN SHARE MODE;
        END IF;
        IF nextId IS NULL THEN
            CALL RefreshDicomStudy(OLD.study_instance_uid, OLD.id);
        ELSE
            UPDATE DICOM_STUDIES SET values_file_id = nextId WHERE study_instance_uid = OLD.study_instance_uid;
        END IF;
    END IF;
    SET valuesId = NULL, nextId = NULL;
    SELECT values_file_id, later_files INTO valuesId, later
    FROM DICOM_SERIES WHERE series_instance_uid = OLD.series_instance_uid FOR UPDATE;
    IF valuesId = OLD.id THEN
        IF later = 1 THEN
            SELECT id INTO nextId FROM DICOM_FILES FORCE INDEX (DICOM_FILES_SERIES)
            WHERE series_instance_uid = OLD.series_instance_uid AND id > OLD.id
            ORDER BY id LIMIT 1 LOCK IN SHARE MODE;
        END IF;
        IF nextId IS NULL THEN
            CALL RefreshDicomSeries(OLD.series_instance_uid, OLD.id);
        ELSE
            UPDATE DICOM_SERIES SET values_file_id = nextId WHERE series_instance_uid = OLD.series_instance_uid;
        END IF;
    END IF;
END //

-- A changed instance (the plug-in never changes one) is taken again wherever it was or is.
CREATE OR REPLACE TRIGGER DICOM_FILES_CHANGED AFTER UPDATE ON DICOM_FILES FOR EACH ROW
BEGIN
    CALL RefreshDicomStudy(OLD.study_instance_uid, NULL);
    CALL RefreshDicomSeries(OLD.series_instance_uid, NULL);
    IF NOT (NEW.study_instance_uid <=> OLD.study_instance_uid) THEN
        CALL RefreshDicomStudy(NEW.study_instance_uid, NULL);
    END IF;
    IF NOT (NEW.series_instance_uid <=> OLD.series_instance_uid) THEN
        CALL RefreshDicomSeries(NEW.series_instance_uid, NULL);
    END IF;
END //

-- The rows of the studies and series on record, for a database that had none or other ones.
CREATE OR REPLACE PROCEDURE FillDicomStudyRows()
BEGIN
    DECLARE done BOOLEAN DEFAULT FALSE;
    DECLARE uid VARCHAR(64);
    DECLARE studies CURSOR FOR SELECT DISTINCT study_instance_uid FROM DICOM_FILES WHERE study_instance_uid IS NOT NULL;
    DECLARE series CURSOR FOR SELECT DISTINCT series_instance_uid FROM DICOM_FILES WHERE series_instance_uid IS NOT NULL;
    DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = TRUE;
    OPEN studies;
    fill: LOOP
        FETCH studies INTO uid;
        IF done THEN LEAVE fill; END IF;
        CALL RefreshDicomStudy(uid, NULL);
    END LOOP;
    CLOSE studies;
    SET done = FALSE;
    OPEN series;
    fill: LOOP
        FETCH series INTO uid;
        IF done THEN LEAVE fill; END IF;
        CALL RefreshDicomSeries(uid, NULL);
    END LOOP;
    CLOSE series;
END //

DELIMITER ;

CALL FillDicomStudyRows();
DROP PROCEDURE FillDicomStudyRows;
