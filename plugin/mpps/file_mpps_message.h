#pragma once

#include <string>

// The plug-in's half of an MPPS N-CREATE and N-SET: files the server's temporary file under
// MPPS/YYYY/MM/DD of the storage folder with a name no other file has, and records the step.
// On false the temporary file stays where it was and no row changed. A database failure is thrown,
// the file back at its temporary name.

// True when the file is filed and its row, with its scheduled steps, recorded.
bool FileMppsCreate(const std::string& storagePath, const std::string& sopInstanceUID, const std::string& file);
// 1 when the file is filed and the instance's row names it; otherwise a refusal of OnMppsSet
// (server/plugin_api/mpps_set_answer.h): an instance without a row, or a step that is COMPLETED or
// DISCONTINUED, is refused with nothing filed.
int FileMppsSet(const std::string& storagePath, const std::string& sopInstanceUID, const std::string& file);
