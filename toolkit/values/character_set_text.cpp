/*
 * Converts the texts of one data set to UTF-8, choosing for each text one path: ASCII passed
 * through, the ISO 2022 reader, Latin-1 widening, a UTF-8 check, or the DICOM library's converter.
 * The ISO 2022 reader and the library converter are made only on first need and kept for the later
 * texts. error_ is cleared on each call and holds why the last text failed.
 */
#include "toolkit/values/character_set_text.h"

#include <utility>

#include "dcmtk/dcmdata/dcspchrs.h"
#include "toolkit/values/iso2022_text.h"
#include "toolkit/values/utf8_text.h"

CharacterSetText::CharacterSetText(std::string name)
    : name_(std::move(name)), codeExtensions_(name_.find("ISO 2022") != std::string::npos)
{
}

CharacterSetText::~CharacterSetText() {}

const char* CharacterSetText::DelimitersOf(DcmEVR vr)
{
    switch (vr) {
    case EVR_PN:
        return "\\^=";
    case EVR_LT:
    case EVR_ST:
    case EVR_UT:
        return "";  // a single value: "\" is text
    default:
        return "\\";
    }
}

bool CharacterSetText::ToUtf8(const std::string& text, const char* delimiters, std::string& utf8)
{
    error_.clear();
    if (IsPlainAscii(text)) {
        utf8 = text;
        return true;
    }
    // An escape byte sends a text to the ISO 2022 reader even when the character set declares no
    // code extensions.
    if (codeExtensions_ || text.find('\x1B') != std::string::npos) {
        // Only value 1 sets the starting state: "ISO 2022 IR 100\ISO 2022 IR 87" gives "ISO 2022
        // IR 100".
        const std::string first = name_.substr(0, name_.find('\\'));
        if (!iso2022_)
            iso2022_.reset(new Iso2022Text(first));
        if (!iso2022_->CanStart()) {
            error_ = "escape sequences can't follow '" + first + "'";
            return false;
        }
        return iso2022_->ToUtf8(text, delimiters, utf8, error_);
    }
    if (name_.empty() || name_ == "ISO_IR 6" || name_ == "ISO_IR 100") {
        utf8 = Latin1ToUtf8(text);
        return true;
    }
    if (name_ == "ISO_IR 192") {
        utf8 = text;
        if (!IsUtf8(text))
            error_ = "value does not read in ISO_IR 192";
        return error_.empty();
    }
    return LibraryToUtf8(text, delimiters, utf8);
}

bool CharacterSetText::LibraryToUtf8(const std::string& text, const char* delimiters, std::string& utf8)
{
    // Tried once: when selectCharacterSet fails, converter_ stays null and every later text fails
    // at the check below without retrying.
    if (!converterTried_) {
        converterTried_ = true;
        converter_.reset(new DcmSpecificCharacterSet());
        if (converter_->selectCharacterSet(name_.c_str()).bad())
            converter_.reset();
    }
    if (!converter_) {
        error_ = "value does not read in " + name_ + ": no converter for it";
        return false;
    }
    OFString converted;
    const OFCondition result = converter_->convertString(text.c_str(), text.size(), converted, delimiters);
    if (result.bad()) {
        error_ = "value does not read in " + name_ + ": " + result.text();
        return false;
    }
    utf8.assign(converted.c_str(), converted.length());
    // The library's output is checked as UTF-8 too before it counts as read.
    if (!IsUtf8(utf8))
        error_ = "value does not read in " + name_;
    return error_.empty();
}
