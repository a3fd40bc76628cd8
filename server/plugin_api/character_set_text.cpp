/*
 * Converts one dataset's texts to UTF-8, cheapest case first: text the ASCII check passes and the
 * Latin-1 cases are handled here, ISO_IR 192 is only checked, and every other set goes through a
 * toolkit converter made once per object.
 */
#include "server/plugin_api/character_set_text.h"

#include <utility>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcspchrs.h"
#include "server/plugin_api/utf8_text.h"

CharacterSetText::CharacterSetText(std::string name) : name_(std::move(name)) {}

CharacterSetText::~CharacterSetText() {}

bool CharacterSetText::ToUtf8(const std::string& text, const char* delimiters, std::string& utf8)
{
    if (IsPlainAscii(text)) {
        utf8 = text;
        return true;
    }
    if (name_.empty() || name_ == "ISO_IR 6" || name_ == "ISO_IR 100") {
        utf8 = Latin1ToUtf8(text);
        return true;
    }
    if (name_ == "ISO_IR 192") {
        utf8 = text;
        return IsUtf8(text);
    }
    // The converter is built at the first text that needs it, and a failed selection is
    // remembered, so an unknown set is not selected again for each text.
    if (!converterTried_) {
        converterTried_ = true;
        converter_.reset(new DcmSpecificCharacterSet());
        if (converter_->selectCharacterSet(name_.c_str()).bad())
            converter_.reset();
    }
    OFString converted;
    if (!converter_ || converter_->convertString(text.c_str(), text.size(), converted, delimiters).bad())
        return false;
    utf8.assign(converted.c_str(), converted.length());
    return IsUtf8(utf8);
}
