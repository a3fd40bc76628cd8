#pragma once

namespace platform {

// The small letter of a Unicode character, in any script (Ü gives ü, Σ gives σ); the character itself
// when it has none. Where the C library has no UTF-8 locale, only ASCII letters change.
char32_t SmallLetter(char32_t character);

}  // namespace platform
