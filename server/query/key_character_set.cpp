#include "server/query/key_character_set.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcspchrs.h"
#include "server/plugin_api/utf8_text.h"

KeyCharacterSet::KeyCharacterSet(DcmItem& identifier)
{
    OFString value;
    if (identifier.findAndGetOFStringArray(DCM_SpecificCharacterSet, value, OFFalse).good())
        name_ = value.c_str();
    const size_t end = name_.find_last_not_of(' ');
    name_.erase(end == std::string::npos ? 0 : end + 1);
}

KeyCharacterSet::~KeyCharacterSet() {}

bool KeyCharacterSet::ToUtf8(const std::string& text, DcmEVR vr, std::string& utf8)
{
    if (IsPlainAscii(text)) {
        utf8 = text;
        return true;
    }
    // Most peers name no character set and mean Latin-1, which every byte reads as.
    if (name_.empty() || name_ == "ISO_IR 6" || name_ == "ISO_IR 100") {
        utf8 = Latin1ToUtf8(text);
        return true;
    }
    if (name_ == "ISO_IR 192") {
        utf8 = text;
        return IsUtf8(text);
    }
    if (!converterTried_) {
        converterTried_ = true;
        converter_.reset(new DcmSpecificCharacterSet());
        if (converter_->selectCharacterSet(name_.c_str()).bad())
            converter_.reset();
    }
    OFString converted;
    // A name's components and groups may each switch character sets.
    const char* delimiters = vr == EVR_PN ? "\\^=" : "\\";
    if (!converter_ || converter_->convertString(text.c_str(), text.size(), converted, delimiters).bad())
        return false;
    utf8.assign(converted.c_str(), converted.length());
    return IsUtf8(utf8);
}
