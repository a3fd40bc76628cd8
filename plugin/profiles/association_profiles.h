#pragma once

#include <string>

#include "plugin/dal/dal.h"

// The profile the database assigns to a calling and called AE title; empty when none.
std::string GetProfileName(const char* callingAE, const char* calledAE);

// Appends the (SOP class UID, transfer syntax UID) pairs of a profile as the database lists them.
void GetProfileContextList(const char* profileName, ProfileContextList& contexts);
