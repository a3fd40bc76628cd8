#pragma once

#include <string>

#include "plugin/dal/dal.h"

// Where a known application listens: its row of DICOM_APPLICATIONS, the AE title matched as given.
// False, host and port untouched, for an AE title without a row.
bool GetApplicationAddress(DAL& dal, const std::string& aeTitle, std::string& host, unsigned short& port);
