#include "platform/encoding_to_utf8.h"

#include <iconv.h>

namespace platform {

namespace {

const iconv_t kClosed = reinterpret_cast<iconv_t>(-1);

}  // namespace

EncodingToUtf8::EncodingToUtf8(const char* encoding) : handle_(iconv_open("UTF-8", encoding)) {}

EncodingToUtf8::~EncodingToUtf8()
{
    if (IsOpen())
        iconv_close(static_cast<iconv_t>(handle_));
}

bool EncodingToUtf8::IsOpen() const { return static_cast<iconv_t>(handle_) != kClosed; }

bool EncodingToUtf8::Append(const std::string& bytes, std::string& utf8)
{
    if (!IsOpen())
        return false;
    iconv_t cd = static_cast<iconv_t>(handle_);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a text never continues the last one's state
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char buffer[256];
    while (inLeft > 0) {
        char* out = buffer;
        size_t outLeft = sizeof buffer;
        const size_t done = iconv(cd, &in, &inLeft, &out, &outLeft);
        utf8.append(buffer, out - buffer);
        // A full buffer stops the conversion with E2BIG; anything else is a bad byte sequence.
        if (done == static_cast<size_t>(-1) && out == buffer)
            return false;
    }
    return true;
}

}  // namespace platform
