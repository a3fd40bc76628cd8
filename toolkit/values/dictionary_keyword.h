#pragma once

#include <string>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dctagkey.h"
#include "dcmtk/dcmdata/dcvr.h"

// A data dictionary keyword's tag and value representation.
struct DictionaryKeyword {
    DcmTagKey key;
    DcmEVR vr;
};

// The entry the library's dictionary gives a keyword, as its search by name would find it (public
// tags first, then repeating groups, then private tags), but through an index made once: the library
// compares every entry's name on each search, and query keys and result columns ask on every request.
// False for a keyword no entry has exactly.
bool FindDictionaryKeyword(const std::string& keyword, DictionaryKeyword& found);
