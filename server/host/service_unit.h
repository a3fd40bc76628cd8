#pragma once

#include <string>

// The target an installed service is enabled for: started at boot.
constexpr const char kServiceWantedBy[] = "multi-user.target";

// The service name as an identifier: "Storage DICOM Service" -> "storage-dicom-service".
// Also the identifier of the service's system log lines.
std::string ServiceSlug(const std::string& serviceName);

// "<slug>.service".
std::string ServiceUnitName(const std::string& serviceName);

// A notify-type unit that runs the program with no arguments, as root, started at boot.
// Empty when the program path cannot be written into a unit (a line break in it).
std::string ServiceUnitText(const std::string& serviceName, const std::string& description,
                            const std::string& programPath);
