#pragma once

#include <string>

// The plug-in's half of an MPPS N-CREATE and N-SET: files the server's temporary file under
// MPPS/YYYY/MM/DD of the storage folder with a name no other file has, and records the step.
// A refused message changes no row and files nothing; it stays at its temporary name, except when all
// 26 names of its day are taken: it never could be filed then, and is removed with an ERROR line. A
// database failure is thrown, the file back at its temporary name.

// 1 when the file is filed and its row, with its scheduled steps, recorded; otherwise a refusal of
// OnMppsCreate (server/plugin_api/mpps_create_answer.h): a step that is COMPLETED or DISCONTINUED is
// refused as a duplicate.
int FileMppsCreate(const std::string& storagePath, const std::string& sopInstanceUID, const std::string& file);
// 1 when the file is filed and the instance's row names it; otherwise a refusal of OnMppsSet
// (server/plugin_api/mpps_set_answer.h): an instance without a row, or a step that is COMPLETED or
// DISCONTINUED, is refused with nothing filed.
int FileMppsSet(const std::string& storagePath, const std::string& sopInstanceUID, const std::string& file);
