#pragma once

#include <string>
#include <vector>

// A person name without the empty components and groups at its ends: "Doe^Jane^^^" and "Doe^Jane" are
// one name, and are stored and matched as the shorter. Each value of a list ("\") and each component
// group ("=") loses its trailing "^" and spaces, and the name its trailing empty groups.
std::string WithoutTrailingEmptyComponents(const std::string& name);

// The forms one name is held in where it was written with empty components at its end (by an earlier
// version, or by other software): the name without them, then with one more "^" each up to the five
// components of its last group ("Doe^Jane", "Doe^Jane^", "Doe^Jane^^", "Doe^Jane^^^"). The database
// side of the rule strips trailing "^" (the unique key of a stored instance, the worklist's name
// match), so these are the rows it takes for the name. A list of names, or no name, has one form.
std::vector<std::string> StoredNameForms(const std::string& name);
