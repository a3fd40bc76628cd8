/*
 * Caches keyword look-ups in the toolkit's data dictionary, misses included, and takes the
 * dictionary's read lock only the first time a keyword is looked up.
 */
#include "server/query/dictionary_keywords.h"

#include "dcmtk/dcmdata/dcdict.h"
#include "dcmtk/dcmdata/dcdicent.h"

namespace {

// The dictionary's read lock, held for one look-up only.
class DictionaryReadLock {
public:
    DictionaryReadLock() : dictionary_(dcmDataDict.rdlock()) {}
    // The lock is released in the destructor, so it is freed whenever the scope is left.
    ~DictionaryReadLock() { dcmDataDict.rdunlock(); }
    DictionaryReadLock(const DictionaryReadLock&) = delete;
    DictionaryReadLock& operator=(const DictionaryReadLock&) = delete;
    const DcmDataDictionary& Get() const { return dictionary_; }

private:
    const DcmDataDictionary& dictionary_;
};

}  // namespace

bool DictionaryKeywords::Find(const char* keyword, DcmTag& tag)
{
    if (!keyword || !*keyword)
        return false;
    auto it = entries_.find(keyword);
    if (it == entries_.end()) {
        // A keyword the dictionary lacks is stored as well, with found false, so it is never
        // searched again.
        Entry entry{false, DcmTagKey(), EVR_UNKNOWN};
        {
            DictionaryReadLock lock;
            if (const DcmDictEntry* found = lock.Get().findEntry(keyword)) {
                entry.found = true;
                entry.key = found->getKey();
                entry.vr = found->getEVR();
            }
        }
        it = entries_.emplace(keyword, entry).first;
    }
    if (!it->second.found)
        return false;
    tag = DcmTag(it->second.key, DcmVR(it->second.vr));
    return true;
}
