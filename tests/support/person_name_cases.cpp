#include "support/person_name_cases.h"

namespace {

std::string Bytes(const char* text, size_t size) { return std::string(text, size); }

}  // namespace

const std::vector<PersonNameCase> kPersonNameCases = {
    {"Doe^Jane", "Doe^Jane"},
    {"Doe^Jane^^^", "Doe^Jane"},
    {"DOE^jane^ ^ ", "DOE^jane"},
    {"Doe ^Jane", "Doe ^Jane"},
    {"Doe^^^Jr", "Doe^^^Jr"},
    // Empty components in every group, more of them than a name has, empty groups at the end.
    {"Kato^Ken^^=\xE5\x8A\xA0\xE8\x97\xA4^\xE5\x81\xA5^^", "Kato^Ken=\xE5\x8A\xA0\xE8\x97\xA4^\xE5\x81\xA5"},
    {"Kato^Ken^=\xE5\x8A\xA0\xE8\x97\xA4^\xE5\x81\xA5^=", "Kato^Ken=\xE5\x8A\xA0\xE8\x97\xA4^\xE5\x81\xA5"},
    {"Smith^Ann^^^^^^^", "Smith^Ann"},
    {"=Yamada^^", "=Yamada"},
    {"^=B", "=B"},
    {"A^^=^^=", "A"},
    {"A^ =B^^=^ =", "A=B"},
    {"M\xC3\xBCller^Hans^^", "M\xC3\xBCller^Hans"},
    {"\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1^^", "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1"},
    // One value: a backslash is a character like any other.
    {"Doe^Jane^^\\Roe^^", "Doe^Jane^^\\Roe"},
    {"A\\^^", "A\\"},
    {"\\", "\\"},
    // Control characters are characters of the name: a final line feed is no end of it.
    {"A^^\n", "A^^\n"},
    {"A^^\n^^", "A^^\n"},
    {"A^^\nB^^=^", "A^^\nB"},
    {"\n^^", "\n"},
    {"A^^\r\n", "A^^\r\n"},
    {"A^^\t", "A^^\t"},
    {"A\t^^", "A\t"},
    {Bytes("A\0^^", 4), Bytes("A\0", 2)},
    {Bytes("A^^\0B^^", 7), Bytes("A^^\0B", 5)},
    // What pattern text would read as its own: none of it is.
    {"(?m)A$^^", "(?m)A$"},
    // As long as a name may be, with a long run of empty components inside.
    {"A" + std::string(300, '^') + "B" + std::string(22, '^'), "A" + std::string(300, '^') + "B"},
    // Delimiters only, and nothing.
    {"^^^", ""},
    {"===", ""},
    {"^=^", ""},
    {"= ^=", ""},
    {" ", ""},
    {"", ""},
};

std::string HexOf(const std::string& bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}
