#pragma once

#include <string>
#include <vector>

// Names and the form the rule for names gives them (WithoutTrailingEmptyComponents). The same table
// runs through the C++ rule, MariaDB's patient_name_key and PersonNameKey, and SQLite's
// person_name_key, so that none of them can drift from the others unseen.
struct PersonNameCase {
    std::string name;
    std::string key;
};

extern const std::vector<PersonNameCase> kPersonNameCases;

// The bytes as upper-case hexadecimal, as SQL's HEX() writes them.
std::string HexOf(const std::string& bytes);
