#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dctagkey.h"
#include "dcmtk/ofstd/ofstring.h"

// Kinds of the tokens of a tag path such as "(7FE1,1001)[0].ScheduledProcedureStepSequence[2].Modality".
enum TagPathToken { TagPathEnd = -1, TagPathParseError = 0, TagPathTag = 1, TagPathIndex = 2, TagPathSeparator = 3 };

// The tag of a data-dictionary keyword, read under the dictionary's read lock; (FFFF,FFFF) when the
// dictionary has no such keyword.
DcmTagKey LookupTagByName(OFString keyword);

// True for the characters of a keyword: A to Z, a to z, 0 to 9.
bool IsKeywordCharacter(char c);

// Reads the token at `position` and advances past it. A tag is "(group,element)" in hexadecimal
// (each kept to 16 bits) or a keyword; an index is "[digits]".
int NextPathToken(const OFString& path, int& position, DcmTagKey& tag, unsigned long& index);
