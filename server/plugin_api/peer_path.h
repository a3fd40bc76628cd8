#pragma once

#include <string>

// Values a peer sends end up as folder and file names; these keep them inside the storage folder.

// Digits and dots, components not empty, at most 64 characters.
bool IsValidUid(const std::string& uid);

// The AE title as one folder name: "/", "\" and control characters become "_", as does a
// leading dot; an empty title becomes "_".
std::string SafeFolderName(const std::string& aeTitle);
