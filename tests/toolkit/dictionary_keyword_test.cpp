/*
 * Checks FindDictionaryKeyword against the library's own lookup. Every tag name in the
 * dictionary's normal and repeating lists is looked up with findEntry, and the index must return
 * the same tag key and VR for that name. Exact spelling, case and trailing spaces must all match.
 */
#include <gtest/gtest.h>

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcdict.h"
#include "dcmtk/dcmdata/dcdicent.h"
#include "toolkit/values/dictionary_keyword.h"

// Every name of the dictionary finds through the index what the library's own search by name finds,
// private tags and repeating groups included.
TEST(DictionaryKeyword, FindsWhatTheLibrarysSearchFinds)
{
    std::vector<std::string> names;
    // The names are copied out under the write lock and the lock is released. The comparison below
    // then runs without holding it.
    DcmDataDictionary& dictionary = dcmDataDict.wrlock();
    for (DcmHashDictIterator it = dictionary.normalBegin(); it != dictionary.normalEnd(); ++it)
        names.push_back((*it)->getTagName());
    for (DcmDictEntryListIterator it = dictionary.repeatingBegin(); it != dictionary.repeatingEnd(); ++it)
        names.push_back((*it)->getTagName());
    dcmDataDict.wrunlock();
    // More than 1000 names guards against an unloaded dictionary, which would let the loop below
    // pass with nothing checked.
    ASSERT_GT(names.size(), 1000u);

    struct Expected {
        std::string name;
        DcmTagKey key;
        DcmEVR vr;
    };
    std::vector<Expected> expected;
    const DcmDataDictionary& library = dcmDataDict.rdlock();
    for (const std::string& name : names)
        if (const DcmDictEntry* entry = name.empty() ? nullptr : library.findEntry(name.c_str()))
            expected.push_back({name, entry->getKey(), entry->getEVR()});
    dcmDataDict.rdunlock();
    for (const Expected& entry : expected) {
        DictionaryKeyword found{};
        ASSERT_TRUE(FindDictionaryKeyword(entry.name, found)) << entry.name;
        EXPECT_EQ(entry.key, found.key) << entry.name;
        EXPECT_EQ(entry.vr, found.vr) << entry.name;
    }

    DictionaryKeyword found{};
    EXPECT_TRUE(FindDictionaryKeyword("PatientName", found));
    EXPECT_EQ(DCM_PatientName, found.key);
    EXPECT_EQ(EVR_PN, found.vr);
    // Lookup is exact: a lowercase spelling, a trailing space, an empty name and an unknown word
    // all fail.
    for (const char* unknown : {"", "patientname", "PatientName ", "NoSuchKeyword"})
        EXPECT_FALSE(FindDictionaryKeyword(unknown, found)) << unknown;
}
