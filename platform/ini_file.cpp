/*
 * Parses the file once into a flat list of entries in file order. Each lookup scans that list
 * comparing names without case, and GetInt converts the found value and clamps it to the int
 * range.
 */
#include "platform/ini_file.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>

namespace platform {

namespace {

std::string Trim(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// A value wholly inside a pair of matching quotes loses them.
std::string Unquote(const std::string& value)
{
    // A value must start and end with the same quote character: 'a b' becomes a b, while "a' is
    // kept as it is.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

}  // namespace

IniFile::IniFile(const std::string& path)
{
    // A missing or unreadable file makes the first getline fail, leaving no entries.
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::string section;
    while (std::getline(in, line)) {
        const std::string text = Trim(line);
        if (text.empty() || text[0] == ';' || text[0] == '#')
            continue;
        if (text[0] == '[') {
            const size_t close = text.find(']');
            // The section name is the trimmed text between '[' and the first ']', or the rest of
            // the line when there is no ']'. For example, "[ Main ]x" gives "Main".
            section = Trim(text.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            continue;
        }
        // The split happens at the first '=', so a value may itself contain '='; a line without
        // '=' is ignored.
        const size_t equals = text.find('=');
        if (equals == std::string::npos)
            continue;
        // Entries before any section header are stored under an empty section name.
        entries_.push_back({section, Trim(text.substr(0, equals)), Unquote(Trim(text.substr(equals + 1)))});
    }
}

const IniFile::Entry* IniFile::Find(const std::string& section, const std::string& key) const
{
    for (const Entry& entry : entries_) {
        if (SameName(entry.section, section) && SameName(entry.key, key))
            return &entry;
    }
    return nullptr;
}

std::string IniFile::GetString(const std::string& section, const std::string& key, const std::string& fallback) const
{
    const Entry* entry = Find(section, key);
    return entry ? entry->value : fallback;
}

int IniFile::GetInt(const std::string& section, const std::string& key, int fallback) const
{
    const Entry* entry = Find(section, key);
    if (!entry)
        return fallback;
    // Only the leading number counts, so "12abc" gives 12. Values outside the int range are
    // clamped: "3000000000" gives INT_MAX.
    const long long value = std::strtoll(entry->value.c_str(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace platform
