/*
 * Wraps a CharacterSetText built from the identifier's Specific Character Set and converts query
 * key texts to UTF-8 through it, with delimiters chosen by the key's representation.
 */
#include "server/query/key_character_set.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "server/plugin_api/character_set_text.h"

KeyCharacterSet::KeyCharacterSet(DcmItem& identifier)
{
    OFString value;
    std::string name;
    if (identifier.findAndGetOFStringArray(DCM_SpecificCharacterSet, value, OFFalse).good())
        name = value.c_str();
    // Trailing blanks are cut: "ISO_IR 100  " gives "ISO_IR 100". An absent or all-blank value
    // leaves the name empty.
    const size_t end = name.find_last_not_of(' ');
    name.erase(end == std::string::npos ? 0 : end + 1);
    text_.reset(new CharacterSetText(name));
}

KeyCharacterSet::~KeyCharacterSet() {}

bool KeyCharacterSet::ToUtf8(const std::string& text, DcmEVR vr, std::string& utf8)
{
    // A name's components and groups may each switch character sets.
    return text_->ToUtf8(text, vr == EVR_PN ? "\\^=" : "\\", utf8);
}

const std::string& KeyCharacterSet::Name() const { return text_->Name(); }
