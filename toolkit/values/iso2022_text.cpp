#include "toolkit/values/iso2022_text.h"

#include <cstdio>
#include <cstring>

namespace {

const unsigned char kEscape = 0x1B;

enum class Kind { Ascii, Katakana, Converted };

}  // namespace

struct Iso2022Text::GraphicSet {
    const char* term;      // the defined term that declares it
    const char* escape;    // the escape sequence that designates it, without ESC
    bool g1;               // designated into G1 (bytes 0xA0-0xFF) rather than G0 (0x21-0x7E)
    int width;             // bytes per character
    Kind kind;
    const char* encoding;  // of the bytes as they are converted (G0 bytes with their high bit set)
    char prefix;           // written before each character for the converter
};

namespace {

using GraphicSet = Iso2022Text::GraphicSet;

const GraphicSet kSets[] = {
    {"ISO 2022 IR 6", "(B", false, 1, Kind::Ascii, nullptr, 0},
    // JIS X 0201 romaji: its yen sign and overline are read as the backslash and tilde Japanese systems
    // write with them, so that a text reads the same whether a writer designated it or ASCII.
    {"ISO 2022 IR 13", "(J", false, 1, Kind::Ascii, nullptr, 0},
    {"ISO 2022 IR 13", ")I", true, 1, Kind::Katakana, nullptr, 0},
    {"ISO 2022 IR 100", "-A", true, 1, Kind::Converted, "ISO-8859-1", 0},
    {"ISO 2022 IR 101", "-B", true, 1, Kind::Converted, "ISO-8859-2", 0},
    {"ISO 2022 IR 109", "-C", true, 1, Kind::Converted, "ISO-8859-3", 0},
    {"ISO 2022 IR 110", "-D", true, 1, Kind::Converted, "ISO-8859-4", 0},
    {"ISO 2022 IR 144", "-L", true, 1, Kind::Converted, "ISO-8859-5", 0},
    {"ISO 2022 IR 127", "-G", true, 1, Kind::Converted, "ISO-8859-6", 0},
    {"ISO 2022 IR 126", "-F", true, 1, Kind::Converted, "ISO-8859-7", 0},
    {"ISO 2022 IR 138", "-H", true, 1, Kind::Converted, "ISO-8859-8", 0},
    {"ISO 2022 IR 148", "-M", true, 1, Kind::Converted, "ISO-8859-9", 0},
    {"ISO 2022 IR 203", "-b", true, 1, Kind::Converted, "ISO-8859-15", 0},
    {"ISO 2022 IR 166", "-T", true, 1, Kind::Converted, "TIS-620", 0},
    {"ISO 2022 IR 87", "$B", false, 2, Kind::Converted, "EUC-JP", 0},
    {"ISO 2022 IR 159", "$(D", false, 2, Kind::Converted, "EUC-JP", '\x8F'},
    {"ISO 2022 IR 149", "$)C", true, 2, Kind::Converted, "EUC-KR", 0},
    {"ISO 2022 IR 58", "$)A", true, 2, Kind::Converted, "GB2312", 0},
};

const GraphicSet& Ascii() { return kSets[0]; }

// "ESC $ ( D" for the bytes of an escape sequence as far as they go (at most 4 after ESC).
std::string EscapeText(const std::string& text, size_t at)
{
    std::string shown = "ESC";
    for (size_t i = at + 1; i < text.size() && i <= at + 4; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c >= 0x7F)
            break;
        shown += ' ';
        shown += static_cast<char>(c);
        if (c >= 0x30)  // the final byte
            break;
    }
    return shown;
}

std::string ByteText(unsigned char c)
{
    char text[16];
    std::snprintf(text, sizeof text, "byte 0x%02X", c);
    return text;
}

std::string ByteText(unsigned char c, size_t at) { return ByteText(c) + " at " + std::to_string(at); }

// JIS X 0201 katakana 0xA1-0xDF are the halfwidth forms U+FF61-U+FF9F.
void AppendKatakana(unsigned char c, std::string& utf8)
{
    const unsigned int code = 0xFF61 + (c - 0xA1);
    utf8 += static_cast<char>(0xE0 | (code >> 12));
    utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    utf8 += static_cast<char>(0x80 | (code & 0x3F));
}

// Value 1 names the state every value starts in; "ISO_IR nnn" is taken for "ISO 2022 IR nnn".
std::string TermOf(const std::string& first)
{
    if (first.empty() || first == "ISO_IR 6")
        return "ISO 2022 IR 6";
    if (first.compare(0, 7, "ISO_IR ") == 0)
        return "ISO 2022 IR " + first.substr(7);
    return first;
}

}  // namespace

Iso2022Text::Iso2022Text(const std::string& first)
{
    const std::string term = TermOf(first);
    firstG0_ = &Ascii();
    for (const GraphicSet& set : kSets) {
        if (term != set.term)
            continue;
        canStart_ = true;
        // A two-byte set in G0 always comes with its escape sequence: a value starts in ASCII.
        if (set.g1)
            firstG1_ = &set;
        else if (set.width == 1)
            firstG0_ = &set;
    }
}

Iso2022Text::~Iso2022Text() {}

platform::EncodingToUtf8* Iso2022Text::Converter(const char* encoding)
{
    std::unique_ptr<platform::EncodingToUtf8>& converter = converters_[encoding];
    if (!converter)
        converter.reset(new platform::EncodingToUtf8(encoding));
    return converter->IsOpen() ? converter.get() : nullptr;
}

bool Iso2022Text::Flush(std::string& utf8, std::string& error)
{
    const GraphicSet* set = pendingSet_;
    pendingSet_ = nullptr;
    if (!set || pending_.empty())
        return true;
    std::string bytes;
    bytes.swap(pending_);
    switch (set->kind) {
    case Kind::Ascii:
        utf8 += bytes;
        return true;
    case Kind::Katakana:
        for (unsigned char c : bytes) {
            if (c < 0xA1 || c > 0xDF) {
                error = ByteText(c) + " is no character of " + set->term;
                return false;
            }
            AppendKatakana(c, utf8);
        }
        return true;
    case Kind::Converted:
        break;
    }
    platform::EncodingToUtf8* converter = Converter(set->encoding);
    if (!converter) {
        error = std::string("no converter for ") + set->encoding + " (" + set->term + ")";
        return false;
    }
    if (!converter->Append(bytes, utf8)) {
        error = std::string("text in ") + set->term + " holds a character that set does not have";
        return false;
    }
    return true;
}

bool Iso2022Text::ToUtf8(const std::string& text, const char* delimiters, std::string& utf8, std::string& error)
{
    utf8.clear();
    pending_.clear();
    pendingSet_ = nullptr;
    const GraphicSet* g0 = firstG0_;
    const GraphicSet* g1 = firstG1_;
    auto put = [&](const GraphicSet* set, const char* bytes, size_t count) {
        if (set != pendingSet_ && !Flush(utf8, error))
            return false;
        pendingSet_ = set;
        pending_.append(bytes, count);
        return true;
    };
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == kEscape) {
            const GraphicSet* designated = nullptr;
            for (const GraphicSet& set : kSets)
                if (text.compare(i + 1, std::strlen(set.escape), set.escape) == 0)
                    designated = &set;
            if (!designated) {
                error = "unknown escape sequence " + EscapeText(text, i) + " at byte " + std::to_string(i);
                return false;
            }
            (designated->g1 ? g1 : g0) = designated;
            i += 1 + std::strlen(designated->escape);
            continue;
        }
        const bool control = c < 0x20 || c == 0x7F;
        // Inside a two-byte set, a delimiter's byte is half of a character.
        if (control || (g0->width == 1 && c < 0x80 && std::strchr(delimiters, c))) {
            g0 = firstG0_;
            g1 = firstG1_;
            const char byte = static_cast<char>(c);
            if (!put(&Ascii(), &byte, 1))
                return false;
            ++i;
            continue;
        }
        if (c == 0x20) {
            if (!put(&Ascii(), " ", 1))
                return false;
            ++i;
            continue;
        }
        const GraphicSet* set = c < 0x80 ? g0 : c >= 0xA0 ? g1 : nullptr;
        if (!set) {
            error = ByteText(c, i) + (c < 0xA0 ? " is no character" : " with no character set in G1");
            return false;
        }
        if (i + set->width > text.size()) {
            error = "character cut short at byte " + std::to_string(i) + " in " + set->term;
            return false;
        }
        char bytes[3];
        size_t count = 0;
        if (set->prefix)
            bytes[count++] = set->prefix;
        for (int k = 0; k < set->width; ++k) {
            const unsigned char b = static_cast<unsigned char>(text[i + k]);
            const bool sameHalf = set->g1 ? b >= 0xA0 : (b > 0x20 && b < 0x7F);
            if (!sameHalf) {
                error = ByteText(b, i + k) + " cuts a character of " + set->term;
                return false;
            }
            // G0 bytes of a two-byte set reach the converter in its GR form.
            bytes[count++] = static_cast<char>(set->width == 2 && !set->g1 ? (b | 0x80) : b);
        }
        if (!put(set, bytes, count))
            return false;
        i += set->width;
    }
    return Flush(utf8, error);
}
