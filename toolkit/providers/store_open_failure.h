#pragma once

#include <string>

// The ERROR line of a C-STORE user whose file cannot be loaded; each deliverable words it its own way.
std::string StoreOpenFailureText(const std::string& fileName);
