/*
 * Builds, once, a hash index from keyword to tag and value representation over the library's
 * dictionary. Entries are walked in the order public tags, repeating groups, then private tags,
 * and emplace never overwrites, so a keyword shared by several entries keeps the one found first.
 */
#include "toolkit/values/dictionary_keyword.h"

#include <unordered_map>

#include "dcmtk/dcmdata/dcdict.h"
#include "dcmtk/dcmdata/dcdicent.h"

namespace {

using KeywordIndex = std::unordered_map<std::string, DictionaryKeyword>;

void Add(KeywordIndex& index, const DcmDictEntry& entry)
{
    const char* name = entry.getTagName();
    if (name && *name)
        index.emplace(name, DictionaryKeyword{entry.getKey(), entry.getEVR()});  // the first entry keeps a name
}

KeywordIndex MakeIndex()
{
    KeywordIndex index;
    // The dictionary stays locked for the whole walk and is released after the last loop.
    DcmDataDictionary& dictionary = dcmDataDict.wrlock();
    for (DcmHashDictIterator it = dictionary.normalBegin(); it != dictionary.normalEnd(); ++it)
        if ((*it)->getGroup() % 2 == 0)
            Add(index, **it);
    for (DcmDictEntryListIterator it = dictionary.repeatingBegin(); it != dictionary.repeatingEnd(); ++it)
        Add(index, **it);
    for (DcmHashDictIterator it = dictionary.normalBegin(); it != dictionary.normalEnd(); ++it)
        if ((*it)->getGroup() % 2 != 0)
            Add(index, **it);
    dcmDataDict.wrunlock();
    return index;
}

}  // namespace

bool FindDictionaryKeyword(const std::string& keyword, DictionaryKeyword& found)
{
    // A function-local static is built once, on the first call, and C++11 makes that
    // initialization thread-safe.
    static const KeywordIndex index = MakeIndex();
    const auto it = index.find(keyword);
    if (it == index.end())
        return false;
    found = it->second;
    return true;
}
