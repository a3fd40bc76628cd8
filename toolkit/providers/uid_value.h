#pragma once

#include <string>

// Digits and dots, components not empty, at most 64 characters.
bool IsUidText(const std::string& uid);

// The UID that the bytes of a UI element carry: one value, with nothing but the NUL that pads it to an even
// length. False for anything else (a second value, a blank, a NUL inside, a character a UID cannot hold), so
// that two different values never stand for the same UID.
bool UidFromRawValue(const std::string& raw, std::string& uid);
