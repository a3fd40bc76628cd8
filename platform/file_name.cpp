/*
 * Converts between wide strings and UTF-8 file names; narrow names pass through unchanged.
 * Encoding replaces values above 0x10FFFF and surrogates with U+FFFD. For example, 0xE9 becomes
 * 0xC3 0xA9, since 0xC0|(0xE9>>6) is 0xC3 and 0x80|(0xE9&0x3F) is 0xA9. Decoding reads the length
 * from the lead byte; an invalid lead byte, or a missing or malformed continuation byte, yields
 * one U+FFFD and moves on a single byte.
 */
#include "platform/file_name.h"

namespace platform {

std::string ToFileSystemName(const std::string& name)
{
    return name;
}

std::string ToFileSystemName(const std::wstring& name)
{
    std::string out;
    out.reserve(name.size());
    for (wchar_t wc : name) {
        auto c = static_cast<char32_t>(wc);
        // Surrogates cannot be encoded in UTF-8, and values above 0x10FFFF are not Unicode.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::wstring FromFileSystemName(const std::string& name)
{
    std::wstring out;
    out.reserve(name.size());
    size_t i = 0;
    while (i < name.size()) {
        auto b = static_cast<unsigned char>(name[i]);
        char32_t c;
        size_t extra;
        if (b < 0x80) { c = b; extra = 0; }
        else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; extra = 1; }
        else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; extra = 2; }
        else if ((b & 0xF8) == 0xF0) { c = b & 0x07; extra = 3; }
        else { out += static_cast<wchar_t>(0xFFFD); ++i; continue; }
        bool ok = true;
        for (size_t k = 1; k <= extra; ++k) {
            if (i + k >= name.size() || (static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80) { ok = false; break; }
            c = (c << 6) | (static_cast<unsigned char>(name[i + k]) & 0x3F);
        }
        // Advancing one byte rather than the whole sequence lets decoding resume at the next byte,
        // which may start a valid sequence.
        if (!ok) { out += static_cast<wchar_t>(0xFFFD); ++i; continue; }
        out += static_cast<wchar_t>(c);
        i += extra + 1;
    }
    return out;
}

}  // namespace platform
