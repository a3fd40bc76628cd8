/*
 * Answers the VR of a dictionary keyword through the keyword lookup.
 */
#include "plugin/query/dictionary_vr.h"

#include "toolkit/values/dictionary_keyword.h"

DcmEVR DictionaryVR(const std::string& keyword)
{
    DictionaryKeyword found;
    return FindDictionaryKeyword(keyword, found) ? found.vr : EVR_UNKNOWN;
}
