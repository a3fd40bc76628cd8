#pragma once

#include <functional>
#include <string>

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

// Study 22's instances taken away by `elsewhere` (SQL run on a connection of its own), then the study
// registered again corrected through `dal`: it is found by the corrected patient ID and modality alone,
// and answers them. Call after AddStudyKeyRows.
void ExpectCorrectedStudyAfterRemoval(DAL& dal, const std::function<void(const std::string&)>& elsewhere);
// Registers instance 1.2.826.0.3.22.1.<instance> of the corrected study (patient ID P9, US) through `dal`.
void AddCorrectedInstance(DAL& dal, const std::string& instance, const std::string& name, const std::string& accession);
// Study 22's answer with its patient name, ID, modalities and accession number.
std::string CorrectedStudyAnswer(DAL& dal);
