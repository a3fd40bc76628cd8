#pragma once

#include <string>

// A person name without the empty components and groups at its ends: "Doe^Jane^^^" and "Doe^Jane" are
// one name, and are stored and matched as the shorter. Each component group ("=") loses its trailing
// "^" and spaces, and the name its trailing empty groups, however many components another program
// wrote. A name is one value: a "\" is a character of it like any other. This is the rule by which two
// names are the same; the MariaDB schema's patient_name_key and PersonNameKey hold the same form.
std::string WithoutTrailingEmptyComponents(const std::string& name);
