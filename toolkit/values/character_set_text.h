#pragma once

#include <memory>
#include <string>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcvr.h"

class DcmSpecificCharacterSet;
class Iso2022Text;

// Texts of one data set or query identifier in UTF-8, as the database holds them: converted from its
// Specific Character Set (as SpecificCharacterSetOf reads it). None, or the default repertoire alone,
// reads as Latin-1, whose every byte is a character, as most peers mean. Code extensions ("ISO 2022 IR
// ...", or escape sequences in a text) are read here; other sets by the DICOM library. A converted text
// never holds an escape sequence.
class CharacterSetText {
public:
    explicit CharacterSetText(std::string name);
    ~CharacterSetText();
    CharacterSetText(const CharacterSetText&) = delete;
    CharacterSetText& operator=(const CharacterSetText&) = delete;

    // False, and `utf8` left unspecified, when the text does not read in the character set; Error() says
    // why. `delimiters` are where a value returns to its first character set ("\\" between values, "^="
    // too in a name): DelimitersOf gives them for a value representation.
    bool ToUtf8(const std::string& text, const char* delimiters, std::string& utf8);
    static const char* DelimitersOf(DcmEVR vr);
    const std::string& Name() const { return name_; }
    // Why the last text did not read, for a peer and a log line ("value does not read in ISO_IR 192",
    // "unknown escape sequence ESC $ Z at byte 6").
    const std::string& Error() const { return error_; }

private:
    bool LibraryToUtf8(const std::string& text, const char* delimiters, std::string& utf8);

    std::string name_;
    bool codeExtensions_ = false;
    std::unique_ptr<Iso2022Text> iso2022_;
    std::unique_ptr<DcmSpecificCharacterSet> converter_;
    bool converterTried_ = false;
    std::string error_;
};
