#include "platform/letter_case.h"

#include <locale>
#include <stdexcept>

namespace platform {

namespace {

// glibc's C.UTF-8 carries the case mappings of all of Unicode and is always installed with it.
const std::ctype<wchar_t>& UnicodeLetters()
{
    static const std::locale locale = [] {
        try {
            return std::locale("C.UTF-8");
        } catch (const std::runtime_error&) {
            return std::locale::classic();
        }
    }();
    return std::use_facet<std::ctype<wchar_t> >(locale);
}

}  // namespace

char32_t SmallLetter(char32_t character)
{
    static_assert(sizeof(wchar_t) == sizeof(char32_t), "wchar_t holds a Unicode character");
    return static_cast<char32_t>(UnicodeLetters().tolower(static_cast<wchar_t>(character)));
}

}  // namespace platform
