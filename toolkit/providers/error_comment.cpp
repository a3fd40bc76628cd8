#include "toolkit/providers/error_comment.h"

#include <memory>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "toolkit/values/utf8_text.h"

namespace {

const size_t kLongStringBytes = 64;

// The longest start of the text that fits and ends on a whole character: a peer shows a character
// cut in two as garbage. A byte that is no UTF-8 counts as a character of its own.
std::string Cut(const std::string& text)
{
    if (text.size() <= kLongStringBytes)
        return text;
    size_t end = 0;
    while (end < text.size()) {
        const size_t length = Utf8SequenceLength(text, end);
        const size_t next = end + (length == 0 ? 1 : length);
        if (next > kLongStringBytes)
            break;
        end = next;
    }
    return text.substr(0, end);
}

}  // namespace

DcmDataset* ErrorComment(const std::string& why)
{
    std::unique_ptr<DcmDataset> detail(new DcmDataset);
    if (detail->putAndInsertString(DCM_ErrorComment, Cut(why).c_str()).bad())
        return nullptr;
    return detail.release();
}
