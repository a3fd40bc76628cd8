#pragma once

#include "plugin/dal/dal.h"

// Studies 1.2.826.0.3.21 to .24 with their series' modalities and study times to the microsecond:
//   21: CT (two series of it) and MR, 09:30:15.123456;  22: MR, 09:30:59.5;  23: US, 09:30:00;
//   24: a series without a modality, 09:31:00.
// Put on record with bound values, as any writer of DICOM_FILES would.
void AddStudyKeyRows(DAL& dal);

// ModalitiesInStudy keys (single, lists, wildcards, every study) and StudyTime keys with fractions, alone
// and in ranges, each with the studies it must find; then the times and modalities the studies answer.
// Every failing case is a failure of the running test.
void ExpectStudyKeyMatches(DAL& dal);
