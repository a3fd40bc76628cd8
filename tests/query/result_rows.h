#pragma once

#include <memory>
#include <string>

#include "server/plugin_api/results_iterator.h"

// Every row of the results as "name=value|name=value", rows joined by "\n"; "(null)" for no results.
std::string ResultRows(const std::unique_ptr<IResultsIterator>& results);
// The last part of every StudyInstanceUID the rows hold, ascending, joined by ",".
std::string StudyNumbers(const std::string& rows);
