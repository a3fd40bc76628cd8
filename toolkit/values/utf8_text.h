#pragma once

#include <cstddef>
#include <string>

// True for text that reads the same in every character set: ASCII without an escape sequence.
bool IsPlainAscii(const std::string& text);
// Length of the well-formed UTF-8 sequence at `i`, or 0; `character` gets the character it encodes.
size_t ReadUtf8Character(const std::string& text, size_t i, char32_t& character);
// Length of the well-formed UTF-8 sequence at `i`, or 0.
size_t Utf8SequenceLength(const std::string& text, size_t i);
// True when the bytes are well-formed UTF-8.
bool IsUtf8(const std::string& text);
// Latin-1 bytes as UTF-8.
std::string Latin1ToUtf8(const std::string& text);
