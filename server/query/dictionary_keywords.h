#pragma once

#include <map>
#include <string>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dctag.h"

// Data dictionary look-ups by keyword, remembered: result columns repeat on every row, and the
// dictionary can only be searched by keyword from end to end. Used by one thread.
class DictionaryKeywords {
public:
    // The keyword's tag with the dictionary's representation; false when no entry has exactly this keyword.
    bool Find(const char* keyword, DcmTag& tag);

private:
    struct Entry {
        bool found;
        DcmTagKey key;
        DcmEVR vr;
    };
    std::map<std::string, Entry, std::less<> > entries_;
};
