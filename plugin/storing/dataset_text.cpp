#include "plugin/storing/dataset_text.h"

#include <dcmtk/dcmdata/dcdeftag.h>

#include "server/plugin_api/utf8_text.h"
#include "toolkit/log/logger.h"

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";

std::string CharacterSetOf(DcmItem& dataset)
{
    OFString value;
    if (dataset.findAndGetOFStringArray(DCM_SpecificCharacterSet, value, OFFalse).bad())
        return std::string();
    // A lone "ISO_IR 6" is the default repertoire, as is no value at all.
    return value == "ISO_IR 6" ? std::string() : std::string(value.c_str());
}

}  // namespace

DatasetText::DatasetText(DcmItem& dataset) : dataset_(dataset), text_(CharacterSetOf(dataset)) {}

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
    std::string utf8;
    return text_.ToUtf8(text, delimiters, utf8) ? utf8 : Replaced(text, what);
}

std::string DatasetText::Replaced(const std::string& text, const std::string& what)
{
    TK_LOG_WARNING("Text of " << what << " does not read in character set '" << text_.Name()
                              << "': unreadable bytes replaced");
    const bool utf8 = text_.Name() == "ISO_IR 192";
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
