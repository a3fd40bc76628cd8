#include "server/query/person_name_match.h"

#include "platform/letter_case.h"
#include "server/query/wildcard_match.h"

namespace {

// The characters of UTF-8 text in small letters. A byte that starts no valid character stands for
// itself, as a code point no character has, so that it still matches only itself.
std::u32string SmallLetters(const std::string& text)
{
    std::u32string letters;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        char32_t character = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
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
