#pragma once

#include <string>

// Whether the whole value matches the pattern: "*" any run of characters, "?" any one, every other
// character itself. Only the last "*" is ever gone back to, so a peer's pattern of many stars costs no
// more than the value's length times the pattern's.
template <typename Char>
bool WildcardMatches(const std::basic_string<Char>& value, const std::basic_string<Char>& pattern)
{
    size_t v = 0, p = 0;
    size_t star = std::basic_string<Char>::npos, resume = 0;
    while (v < value.size()) {
        if (p < pattern.size() && pattern[p] == Char('*')) {
            star = p++;
            resume = v;
        } else if (p < pattern.size() && (pattern[p] == Char('?') || pattern[p] == value[v])) {
            ++p;
            ++v;
        } else if (star != std::basic_string<Char>::npos) {
            p = star + 1;
            v = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == Char('*'))
        ++p;
    return p == pattern.size();
}
