#pragma once

#include <memory>
#include <string>

class DcmSpecificCharacterSet;

// Texts of one dataset in UTF-8, as the database holds them: converted from the dataset's Specific
// Character Set. None (or the default repertoire alone) reads as Latin-1, whose every byte is a
// character, as most peers mean.
class CharacterSetText {
public:
    explicit CharacterSetText(std::string name);
    ~CharacterSetText();
    CharacterSetText(const CharacterSetText&) = delete;
    CharacterSetText& operator=(const CharacterSetText&) = delete;

    // False, and `utf8` left unspecified, when the text does not read in the character set.
    // `delimiters` are where a value may switch character sets ("\\" between values, "^=" in a name).
    bool ToUtf8(const std::string& text, const char* delimiters, std::string& utf8);
    const std::string& Name() const { return name_; }

private:
    std::string name_;
    std::unique_ptr<DcmSpecificCharacterSet> converter_;
    bool converterTried_ = false;
};
