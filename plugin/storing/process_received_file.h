#pragma once

#include <string>

// The plug-in's half of a C-STORE: reads the received file's identifying values, asks the database
// where the file belongs, moves it there (never over another file) and records it. True when the file
// is in its place with its row; false leaves the file at its temporary name for the server to reject.
// A database failure is thrown, the file back at its temporary name.
bool ProcessReceivedFile(const std::string& file, const std::string& callingAE, const std::string& calledAE,
                         bool siteOption);
