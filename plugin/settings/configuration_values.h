#pragma once

#include <cstdint>
#include <string>

#include "plugin/dal/sql_statement.h"

class DAL;

// Settings from CONFIGURATION_VIEW, restricted to the INI file's configuration set when it names one.
// Nothing is cached: every call reads the database, opening it first when needed.

// Absent key: the back end's error.
std::string GetRequiredConfigValue(const std::string& key);
// Absent key: empty.
std::string GetConfigValue(const std::string& key);
// Absent key: the back end's error.
std::string GetLongConfigValue(const std::string& key);
// Local path of the storage root the configuration names; none: empty.
std::string GetStorageRootPath();
std::string GetConfiguredAETitle();
bool IsDicomLogEnabled();
// The same read through a given instance and configuration set.
bool IsDicomLogEnabled(DAL& dal, int confId);
bool GetCheckAETitles();
uint16_t GetConfiguredPort();
// The number of rows the statement changed.
int ExecuteSql(const SqlStatement& sql);

// The statements behind the reads, for a configuration set (0 or below: none).
SqlStatement ConfigurationStatement(const std::string& key, int confId);
SqlStatement LongConfigurationStatement(const std::string& key, int confId);
SqlStatement StorageRootStatement(int confId);
