#include "server/query/person_name_match.h"

#include "platform/letter_case.h"
#include "server/query/wildcard_match.h"

namespace {

// The bytes of the UTF-8 sequence a byte starts, and its bits of the character; 0 for a byte that
// starts none.
size_t SequenceLength(unsigned char lead, char32_t& bits)
{
    if (lead < 0x80) {
        bits = lead;
        return 1;
    }
    for (size_t length = 2; length <= 4; ++length) {
        const unsigned lengthMark = (0xFF00u >> length) & 0xFF;  // 110xxxxx, 1110xxxx, 11110xxx
        if ((lead & ((lengthMark >> 1) | 0x80)) == lengthMark) {
            bits = lead & (0x7F >> length);
            return length;
        }
    }
    return 0;
}

// The characters of UTF-8 text in small letters. A byte that starts no valid character stands for
// itself, as a code point no character has, so that it still matches only itself.
std::u32string SmallLetters(const std::string& text)
{
    std::u32string letters;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        char32_t character = 0;
        const size_t length = SequenceLength(lead, character);
        bool valid = length != 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            character = (character << 6) | (next & 0x3F);
        }
        if (!valid) {
            letters += static_cast<char32_t>(0xDC00 + lead);
            ++i;
            continue;
        }
        letters += platform::SmallLetter(character);
        i += length;
    }
    return letters;
}

// Without the padding and the empty components at its end.
std::string WithoutEmptyEnd(const std::string& name)
{
    const size_t end = name.find_last_not_of("^ ");
    return end == std::string::npos ? std::string() : name.substr(0, end + 1);
}

}  // namespace

bool PersonNameMatches(const std::string& name, const std::string& key)
{
    return WildcardMatches(SmallLetters(WithoutEmptyEnd(name)), SmallLetters(WithoutEmptyEnd(key)));
}
