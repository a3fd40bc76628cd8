/*
 * Converts a data set's text values to UTF-8 through a CharacterSetText, built at construction
 * from the data set's Specific Character Set. Value fetches an element's whole top-level value and
 * passes it to ToUtf8, named by its tag name. When conversion fails, Replaced logs a warning and
 * keeps only the bytes it can pass on.
 */
#include "plugin/storing/dataset_text.h"

#include <dcmtk/dcmdata/dcdeftag.h>

#include "toolkit/log/logger.h"
#include "toolkit/values/specific_character_set.h"
#include "toolkit/values/utf8_text.h"

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";

}  // namespace

DatasetText::DatasetText(DcmItem& dataset) : dataset_(dataset), text_(SpecificCharacterSetOf(dataset)) {}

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
                              << "': unreadable bytes replaced (" << text_.Error() << ")");
    const bool utf8 = text_.Name() == "ISO_IR 192";
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const size_t length = Utf8SequenceLength(text, i);
        // An escape sequence left in would switch a reader's character set.
        if ((length == 1 && text[i] != '\x1B') || (utf8 && length > 1)) {
            out.append(text, i, length);
            i += length;
        } else {
            out += kReplacement;
            ++i;
        }
    }
    return out;
}
