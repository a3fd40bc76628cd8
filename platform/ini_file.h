#pragma once

#include <string>
#include <vector>

namespace platform {

// A settings file of [sections] and key=value lines, read once. Section and key names match without
// case and the first match wins; lines starting with ';' or '#' are comments. A missing file reads
// as empty. Values are kept whole (a ';' inside a value is part of it).
class IniFile {
public:
    explicit IniFile(const std::string& path);

    std::string GetString(const std::string& section, const std::string& key, const std::string& fallback) const;
    // The value's leading decimal number (0 when it has none); `fallback` when the key is absent.
    int GetInt(const std::string& section, const std::string& key, int fallback) const;

private:
    struct Entry {
        std::string section;
        std::string key;
        std::string value;
    };
    const Entry* Find(const std::string& section, const std::string& key) const;

    std::vector<Entry> entries_;
};

}  // namespace platform
