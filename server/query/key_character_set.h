#pragma once

#include <memory>
#include <string>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcvr.h"

class CharacterSetText;
class DcmItem;

// Query key texts in UTF-8, as the database holds texts: converted from the identifier's Specific
// Character Set. Without one, bytes above 0x7F are Latin-1, as storing reads them.
class KeyCharacterSet {
public:
    explicit KeyCharacterSet(DcmItem& identifier);
    ~KeyCharacterSet();
    KeyCharacterSet(const KeyCharacterSet&) = delete;
    KeyCharacterSet& operator=(const KeyCharacterSet&) = delete;

    // False when the text does not read in the character set: a key that would match nothing, or the
    // wrong rows, if passed on as it is.
    bool ToUtf8(const std::string& text, DcmEVR vr, std::string& utf8);
    const std::string& Name() const;

private:
    std::unique_ptr<CharacterSetText> text_;
};
