#pragma once

#include <string>

#include "plugin/dal/dal.h"

class SqlStatement;

// ModalitiesInStudy answers the joined modalities of a study's series, but a key of it names modalities
// wanted: a study matches when any value of the key (CT\MR: either) matches the modality of any of its
// series, each value with its wildcards. So the key is not compared with the joined column: the condition
// finds the studies through the series view, whose Modality a database can index,
//   StudyInstanceUID in (select StudyInstanceUID from CFIND_SERIES_VIEW where (Modality = 'CT' or ...))
// A value of "*" alone matches every study, one without a modality too.

// True for a ModalitiesInStudy key of a view that has the column StudyInstanceUID to find studies by.
bool IsStudyModalitiesKey(const char* name, const ColumnNameSet& viewColumns);
void AppendStudyModalitiesCondition(SqlStatement& sql, SqlDialect dialect, const std::string& value);
