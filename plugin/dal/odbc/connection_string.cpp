/*
 * Split parses a connection string into attribute spans: key and value offsets into the original
 * string rather than copies. The three public functions read or rebuild the string from those
 * spans. MaskPassword splices a mask over password values, ConnectionAttribute returns one value
 * trimmed of blanks, and WithConnectionAttribute replaces one value or appends a new attribute.
 */
#include "plugin/dal/odbc/connection_string.h"

#include <strings.h>

#include <vector>

namespace {

// Half-open offsets into the very string Split scanned; meaningless for any other string.
struct Attribute {
    size_t keyBegin, keyEnd;      // key, blanks trimmed
    size_t valueBegin, valueEnd;  // value as written, braces included
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Splits at ";" outside braces; "}}" inside braces is a literal "}".
std::vector<Attribute> Split(const std::string& s)
{
    std::vector<Attribute> attributes;
    size_t pos = 0;
    while (pos < s.size()) {
        size_t end = pos;
        size_t equals = std::string::npos;
        // One attribute runs to the next ";" outside braces. Only the first "=" separates key from
        // value; any later "=" belongs to the value.
        while (end < s.size() && s[end] != ';') {
            if (s[end] == '=' && equals == std::string::npos) {
                equals = end;
                size_t v = end + 1;
                while (v < s.size() && IsBlank(s[v]))
                    ++v;
                // A value opening with "{" (after blanks) is skipped to its closing "}", so ";"
                // and "=" inside the braces neither end nor split it. "}}" is stepped over as an
                // escaped brace. An unclosed brace runs to the end of the string.
                if (v < s.size() && s[v] == '{') {
                    end = v + 1;
                    while (end < s.size()) {
                        if (s[end] == '}') {
                            if (end + 1 < s.size() && s[end + 1] == '}') {
                                end += 2;
                                continue;
                            }
                            ++end;
                            break;
                        }
                        ++end;
                    }
                    // The outer scan resumes after the closing brace; because equals is already
                    // set, the next ";" simply ends the attribute.
                    continue;
                }
            }
            ++end;
        }
        Attribute a;
        // Without "=", the whole segment is the key and the value is an empty span at its end.
        size_t keyEnd = equals == std::string::npos ? end : equals;
        a.keyBegin = pos;
        while (a.keyBegin < keyEnd && IsBlank(s[a.keyBegin]))
            ++a.keyBegin;
        a.keyEnd = keyEnd;
        while (a.keyEnd > a.keyBegin && IsBlank(s[a.keyEnd - 1]))
            --a.keyEnd;
        a.valueBegin = equals == std::string::npos ? end : equals + 1;
        a.valueEnd = end;
        attributes.push_back(a);
        // A single trailing ";" adds no attribute, since the loop then ends. ";;" yields an
        // attribute with an empty key.
        pos = end + 1;
    }
    return attributes;
}

bool KeyIs(const std::string& s, const Attribute& a, const std::string& key)
{
    // Comparing lengths first makes this an exact case-blind match, so "PWDX" does not match
    // "PWD".
    return a.keyEnd - a.keyBegin == key.size() && strncasecmp(s.c_str() + a.keyBegin, key.c_str(), key.size()) == 0;
}

bool IsPasswordKey(const std::string& s, const Attribute& a)
{
    return KeyIs(s, a, "PWD") || KeyIs(s, a, "Password");
}

}  // namespace

std::string MaskPassword(const std::string& connectionString)
{
    std::string masked;
    size_t copied = 0;
    for (const Attribute& a : Split(connectionString)) {
        // Empty password values are left untouched.
        if (!IsPasswordKey(connectionString, a) || a.valueBegin >= a.valueEnd)
            continue;
        // Copies everything from the last spliced value up to this value, then appends the mask.
        // "UID=a;PWD=x" becomes "UID=a;PWD=*****". A braced value, braces included, is masked as
        // one.
        masked.append(connectionString, copied, a.valueBegin - copied);
        masked += "*****";
        copied = a.valueEnd;
    }
    masked.append(connectionString, copied, std::string::npos);
    return masked;
}

std::string ConnectionAttribute(const std::string& connectionString, const std::string& key)
{
    for (const Attribute& a : Split(connectionString)) {
        if (!KeyIs(connectionString, a, key))
            continue;
        std::string value = connectionString.substr(a.valueBegin, a.valueEnd - a.valueBegin);
        size_t first = value.find_first_not_of(" \t");
        size_t last = value.find_last_not_of(" \t");
        // Blanks are trimmed but braces kept, so a braced value comes back with its braces.
        return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    }
    return std::string();
}

std::string WithConnectionAttribute(const std::string& connectionString, const std::string& key,
                                    const std::string& value)
{
    for (const Attribute& a : Split(connectionString)) {
        // Only the first attribute with that key is changed. The new value replaces the value span
        // as written, including any blanks after "=" and any braces.
        if (KeyIs(connectionString, a, key) && a.valueBegin <= a.valueEnd && a.valueBegin > a.keyEnd)
            return connectionString.substr(0, a.valueBegin) + value + connectionString.substr(a.valueEnd);
    }
    std::string result = connectionString;
    // A separator is added only when missing: "A=1" with key B and value v gives "A=1;B=v", and an
    // empty string gives "B=v". The value is appended as given, without braces.
    if (!result.empty() && result.back() != ';')
        result += ';';
    return result + key + "=" + value;
}
