#pragma once

#include <string>

// The plug-in's half of an MPPS N-CREATE and N-SET: files the server's temporary file under
// MPPS/YYYY/MM/DD of the storage folder with a name no other file has, and records the step.
// On false the temporary file stays where it was and no row changed. A database failure is thrown,
// the file back at its temporary name.

// True when the file is filed and its row, with its scheduled steps, recorded.
bool FileMppsCreate(const std::string& storagePath, const std::string& sopInstanceUID, const std::string& file);
// True when the file is filed and the instance's row names it; an instance without a row is refused.
bool FileMppsSet(const std::string& storagePath, const std::string& sopInstanceUID, const std::string& file);
