#pragma once

#include <string>
#include <vector>

#include "plugin/dal/dal.h"

// Instances whose names and IDs hold SQL's wildcards, a backslash, letter case, accents and Greek, put
// on record with bound values. Row k is study 1.2.826.0.2.k, its one instance 1.2.826.0.2.k.1.1.
void AddKeyMatchRows(DAL& dal);

// Runs every case below on the database, each failing case a failure of the running test.
void ExpectKeyMatches(DAL& dal);

// One key of a C-FIND or C-MOVE and the UIDs it must find: the study UIDs of a C-FIND at STUDY level,
// the SOP instance UIDs of a C-MOVE, each with the common prefix 1.2.826.0.2. left out, ";" between.
struct KeyMatchCase {
    const char* what;
    const char* level;
    const char* key;
    const char* value;
    const char* expected;
};

extern const std::vector<KeyMatchCase> kFindMatchCases;
extern const std::vector<KeyMatchCase> kMoveMatchCases;

// What the case's query finds on the database, in the form of `expected`.
std::string FindMatches(DAL& dal, const KeyMatchCase& c);
std::string MoveMatches(DAL& dal, const KeyMatchCase& c);
