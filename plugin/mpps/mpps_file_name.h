#pragma once

#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/ofstd/ofstring.h>

// Where MPPS messages are filed below the storage folder: MPPS/YYYY/MM/DD/<uid><letter>.dcm.

// "YYYY/MM/DD" of a DA value (the older dotted form too); empty or not a date: today.
void MakeDateFolder(const OFString& date, std::string& folder);

// Appends the first letter "A" to "Z" whose file does not exist yet, and ".dcm", to the name below
// the storage folder. False, the name unchanged, when all 26 are taken.
bool MakeUniqueFileName(const std::string& storagePath, std::string& relativeName);
