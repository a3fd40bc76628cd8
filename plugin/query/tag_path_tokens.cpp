/*
 * Tokenizes tag paths one token at a time. NextPathToken reads the token at the caller's position,
 * fills the tag or the index, and moves the position past it. Callers loop until it returns
 * TagPathEnd. Keywords become tags through the data dictionary; unknown keywords and malformed
 * tags or indices come back as TagPathParseError.
 */
#include "plugin/query/tag_path_tokens.h"

#include <cstdio>

#include "toolkit/values/dictionary_keyword.h"

namespace {

// This is the not-found value that callers compare against.
const DcmTagKey kUnknownTag(0xFFFF, 0xFFFF);

}  // namespace

DcmTagKey LookupTagByName(OFString keyword)
{
    DictionaryKeyword found;
    return FindDictionaryKeyword(keyword.c_str(), found) ? found.key : kUnknownTag;
}

bool IsKeywordCharacter(char c)
{
    // ASCII only; an underscore or a hyphen ends a keyword.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

int NextPathToken(const OFString& path, int& position, DcmTagKey& tag, unsigned long& index)
{
    const size_t start = static_cast<size_t>(position);
    if (start >= path.length())
        return TagPathEnd;
    const char c = path[start];
    if (c == '.') {
        ++position;
        return TagPathSeparator;
    }
    if (c == '[') {
        size_t end = start + 1;
        while (end < path.length() && path[end] >= '0' && path[end] <= '9')
            ++end;
        // Digits are required and must be closed by "]": both "[]" and "[12" fail.
        if (end == start + 1 || end >= path.length() || path[end] != ']')
            return TagPathParseError;
        unsigned long number = 0;
        if (std::sscanf(path.substr(start + 1, end - start - 1).c_str(), "%lu", &number) != 1)
            return TagPathParseError;
        index = number;
        position = static_cast<int>(end + 1);
        return TagPathIndex;
    }
    if (c == '(') {
        const size_t close = path.find(')', start);
        if (close == OFString_npos)
            return TagPathParseError;
        unsigned int group = 0, element = 0;
        // Both parts must be present, so "(0008,)" fails; anything after the element number is
        // ignored.
        if (std::sscanf(path.substr(start + 1, close - start - 1).c_str(), "%x,%x", &group, &element) != 2)
            return TagPathParseError;
        tag = DcmTagKey(static_cast<Uint16>(group & 0xFFFF), static_cast<Uint16>(element & 0xFFFF));
        position = static_cast<int>(close + 1);
        return TagPathTag;
    }
    // Any other character falls through to keyword reading. A non-keyword character such as "-"
    // gives an empty run, which is a parse error.
    size_t end = start;
    while (end < path.length() && IsKeywordCharacter(path[end]))
        ++end;
    if (end == start)
        return TagPathParseError;
    const DcmTagKey key = LookupTagByName(path.substr(start, end - start));
    if (key == kUnknownTag)
        return TagPathParseError;
    tag = key;
    position = static_cast<int>(end);
    return TagPathTag;
}
