#include "server/query/person_name_match.h"

#include "platform/letter_case.h"
#include "server/query/wildcard_match.h"
#include "toolkit/values/person_name.h"
#include "toolkit/values/utf8_text.h"

namespace {

// The characters of UTF-8 text in small letters. A byte that starts no valid character stands for
// itself, as a code point no character has, so that it still matches only itself.
std::u32string SmallLetters(const std::string& text)
{
    std::u32string letters;
    for (size_t i = 0; i < text.size();) {
        char32_t character = 0;
        const size_t length = ReadUtf8Character(text, i, character);
        if (length == 0) {
            letters += static_cast<char32_t>(0xDC00 + static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        letters += platform::SmallLetter(character);
        i += length;
    }
    return letters;
}

}  // namespace

bool PersonNameMatches(const std::string& name, const std::string& key)
{
    return WildcardMatches(SmallLetters(WithoutTrailingEmptyComponents(name)),
                           SmallLetters(WithoutTrailingEmptyComponents(key)));
}
