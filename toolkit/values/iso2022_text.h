#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/encoding_to_utf8.h"

// Reads text written with ISO 2022 code extensions, as DICOM's "ISO 2022 IR ..." character sets write it:
// escape sequences designate a set into G0 (bytes 0x21-0x7E) or G1 (bytes 0xA0-0xFF), and the state of
// the value's first character set comes back at the start of each value, at each delimiter and at each
// control character. Any set of the DICOM list may be designated, declared or not: the escape sequence
// alone says what follows.
class Iso2022Text {
public:
    struct GraphicSet;

    // `first` is value 1 of the Specific Character Set ("", "ISO 2022 IR 13", "ISO 2022 IR 100"...).
    explicit Iso2022Text(const std::string& first);
    ~Iso2022Text();
    Iso2022Text(const Iso2022Text&) = delete;
    Iso2022Text& operator=(const Iso2022Text&) = delete;

    // False when value 1 of the character set can't start a text with code extensions.
    bool CanStart() const { return canStart_; }
    // False, with the reason in `error`, when the text does not read: an unknown or cut escape sequence, a
    // byte with no set invoked for it, a character the designated set does not hold.
    bool ToUtf8(const std::string& text, const char* delimiters, std::string& utf8, std::string& error);

private:
    bool Flush(std::string& utf8, std::string& error);
    platform::EncodingToUtf8* Converter(const char* encoding);

    bool canStart_ = false;
    const GraphicSet* firstG0_ = nullptr;
    const GraphicSet* firstG1_ = nullptr;
    // The bytes of one run in one set, waiting to be converted together.
    const GraphicSet* pendingSet_ = nullptr;
    std::string pending_;
    std::map<std::string, std::unique_ptr<platform::EncodingToUtf8>> converters_;
};
