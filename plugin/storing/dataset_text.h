#pragma once

#include <memory>
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcitem.h>

#include "toolkit/values/character_set_text.h"

// Text values of one data set in UTF-8, converted from its Specific Character Set. Without one, bytes
// above 0x7F are read as Latin-1. A value that can't be converted keeps its readable part with each
// unreadable byte replaced by U+FFFD, and a WARNING names the attribute: a received file is never lost
// over one bad text.
class DatasetText {
public:
    explicit DatasetText(DcmItem& dataset);
    ~DatasetText();
    DatasetText(const DatasetText&) = delete;
    DatasetText& operator=(const DatasetText&) = delete;

    // The whole value of a top-level element in UTF-8; absent: empty. `delimiters` separate the
    // parts that may switch character sets (names: "\\^=").
    std::string Value(const DcmTagKey& tag, const char* delimiters = "\\");
    // Any text of this data set in UTF-8; `what` names it in the WARNING.
    std::string ToUtf8(const std::string& text, const std::string& what, const char* delimiters = "\\");

private:
    std::string Replaced(const std::string& text, const std::string& what);

    DcmItem& dataset_;
    CharacterSetText text_;
};
