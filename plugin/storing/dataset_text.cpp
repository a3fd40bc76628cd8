#include "plugin/storing/dataset_text.h"

#include <dcmtk/dcmdata/dcdeftag.h>

#include "toolkit/log/logger.h"

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";

bool IsPlainAscii(const std::string& text)
{
    for (unsigned char c : text)
        if (c >= 0x80 || c == 0x1B)  // ESC switches character sets
            return false;
    return true;
}

// Length of the well-formed UTF-8 sequence at `i`, or 0.
size_t Utf8SequenceLength(const std::string& text, size_t i)
{
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80)
        return 1;
    size_t length;
    unsigned int lowest;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        lowest = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        lowest = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    unsigned int code = c & (0xFF >> (length + 1));
    for (size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3F);
    }
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

}  // namespace

bool IsUtf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const size_t length = Utf8SequenceLength(text, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string Latin1ToUtf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

DatasetText::DatasetText(DcmItem& dataset) : dataset_(dataset)
{
    OFString value;
    if (dataset.findAndGetOFStringArray(DCM_SpecificCharacterSet, value, OFFalse).good())
        characterSet_ = value.c_str();
    // A lone "ISO_IR 6" is the default repertoire, as is no value at all.
    if (characterSet_ == "ISO_IR 6")
        characterSet_.clear();
}

DatasetText::~DatasetText() {}

std::string DatasetText::Value(const DcmTagKey& tag, const char* delimiters)
{
    OFString value;
    if (dataset_.findAndGetOFStringArray(tag, value, OFFalse).bad())
        return std::string();
    return ToUtf8(std::string(value.c_str(), value.length()), DcmTag(tag).getTagName(), delimiters);
}

std::string DatasetText::ToUtf8(const std::string& text, const std::string& what, const char* delimiters)
{
    if (IsPlainAscii(text))
        return text;
    // Most senders name no character set and mean Latin-1, which every byte reads as.
    if (characterSet_.empty() || characterSet_ == "ISO_IR 100")
        return Latin1ToUtf8(text);
    if (characterSet_ == "ISO_IR 192")
        return IsUtf8(text) ? text : Replaced(text, what);
    if (!converterTried_) {
        converterTried_ = true;
        converter_.reset(new DcmSpecificCharacterSet());
        if (converter_->selectCharacterSet(characterSet_.c_str()).bad())
            converter_.reset();
    }
    OFString converted;
    if (converter_ && converter_->convertString(text.c_str(), text.size(), converted, delimiters).good()) {
        std::string out(converted.c_str(), converted.length());
        if (IsUtf8(out))
            return out;
    }
    return Replaced(text, what);
}

std::string DatasetText::Replaced(const std::string& text, const std::string& what)
{
    TK_LOG_WARNING("Text of " << what << " does not read in character set '" << characterSet_
                              << "': unreadable bytes replaced");
    const bool utf8 = characterSet_ == "ISO_IR 192";
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const size_t length = Utf8SequenceLength(text, i);
        if (length == 1 || (utf8 && length > 1)) {
            out.append(text, i, length);
            i += length;
        } else {
            out += kReplacement;
            ++i;
        }
    }
    return out;
}
