/*
 * Checks and converts byte strings as UTF-8: ReadUtf8Character decodes one sequence,
 * Utf8SequenceLength and IsUtf8 use it to walk text, and Latin1ToUtf8 encodes single bytes.
 */
#include "toolkit/values/utf8_text.h"

bool IsPlainAscii(const std::string& text)
{
    for (unsigned char c : text)
        if (c >= 0x80 || c == 0x1B)  // ESC switches character sets
            return false;
    return true;
}

size_t ReadUtf8Character(const std::string& text, size_t i, char32_t& character)
{
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
        character = c;
        return 1;
    }
    size_t length;
    char32_t lowest;
    // Lead bytes 0xC0, 0xC1 and 0xF5 to 0xFF start no valid sequence and fall to the else branch.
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
    // The lead byte keeps its low 7 - length bits: 0x1F for two bytes, 0x07 for four.
    char32_t code = c & (0xFF >> (length + 1));
    for (size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3F);
    }
    // Rejects overlong forms such as E0 80 80, values past U+10FFFF and UTF-16 surrogates.
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    character = code;
    return length;
}

size_t Utf8SequenceLength(const std::string& text, size_t i)
{
    char32_t character;
    return ReadUtf8Character(text, i, character);
}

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
            // A Latin-1 byte is its own code point, so 0xE9 becomes C3 A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}
