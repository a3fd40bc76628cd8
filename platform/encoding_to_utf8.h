#pragma once

#include <string>

namespace platform {

// Converts bytes of one named encoding ("EUC-JP", "ISO-8859-7"...) to UTF-8 with the C library's
// converter; one per encoding, reused for every text.
class EncodingToUtf8 {
public:
    explicit EncodingToUtf8(const char* encoding);
    ~EncodingToUtf8();
    EncodingToUtf8(const EncodingToUtf8&) = delete;
    EncodingToUtf8& operator=(const EncodingToUtf8&) = delete;

    // False when the C library has no such encoding.
    bool IsOpen() const;
    // Appends the UTF-8 text of `bytes` to `utf8`; false when any byte sequence is invalid or incomplete
    // in the encoding (`utf8` then holds an unspecified part).
    bool Append(const std::string& bytes, std::string& utf8);

private:
    void* handle_;
};

}  // namespace platform
