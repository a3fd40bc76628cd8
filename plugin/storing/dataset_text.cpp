#include "plugin/storing/dataset_text.h"

#include <dcmtk/dcmdata/dcdeftag.h>

#include "toolkit/log/logger.h"

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";

}  // namespace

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
