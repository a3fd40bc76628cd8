#pragma once

#include <string>

// Whether a person name (UTF-8) matches a person-name key (UTF-8) as the query views match names:
// letter case aside in any script, accents counting, "*" any run of characters and "?" any one.
// Empty components at the end make no other name ("Doe^Jane^^^" is "Doe^Jane").
bool PersonNameMatches(const std::string& name, const std::string& key);
