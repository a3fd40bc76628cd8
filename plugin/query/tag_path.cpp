/*
 * Reads one attribute's string out of nested sequences. GetValueAtTagPath first takes the target
 * tag off the end with SplitTargetTag. It then walks the remaining sequence path with
 * ResolveItemPath and reads the target from the item it reaches. ResolveItemPath drives
 * NextPathToken as a small state machine that demands tag, index and separator in turn. Failures
 * come back as dcmdata OFConditions or as text in `error`; GetValueAtTagPath swallows both and
 * leaves the value empty.
 */
#include "plugin/query/tag_path.h"

#include <cstdio>

#include "dcmtk/dcmdata/dcelem.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "plugin/query/tag_path_tokens.h"

namespace {

const unsigned short kTagPathErrorCode = 0x600;

OFCondition TagPathError(const OFString& text)
{
    return makeOFCondition(OFM_dcmdata, kTagPathErrorCode, OF_error, text.c_str());
}

}  // namespace

OFCondition SplitTargetTag(OFString& path, DcmTagKey& target)
{
    if (path.empty())
        return TagPathError("Invalid tag path!");
    // A hex target runs from the last "(": "(0008,1150)[0].(0008,1155)" leaves "(0008,1150)[0]"
    // once the trailing dot is dropped.
    if (path[path.length() - 1] == ')') {
        const size_t open = path.rfind('(');
        if (open == OFString_npos)
            return TagPathError("Invalid tag path!");
        const OFString text = path.substr(open);
        path.erase(open);
        if (!path.empty() && path[path.length() - 1] == '.')
            path.erase(path.length() - 1);
        unsigned int group = 0, element = 0;
        // Both numbers must parse; each is then masked to 16 bits, so "(10000,1)" reads as group
        // 0.
        if (std::sscanf(text.c_str(), "(%x,%x)", &group, &element) != 2)
            return TagPathError("Invalid target tag!");
        target = DcmTagKey(static_cast<Uint16>(group & 0xFFFF), static_cast<Uint16>(element & 0xFFFF));
        return EC_Normal;
    }
    // The first character belongs to the target whatever it is.
    size_t stop = path.length() - 1;
    // This scans back over keyword characters: "Seq[0].Modality" stops at the dot and leaves
    // "Seq[0]". A bare "Modality" reaches 0 and leaves an empty sequence path.
    while (stop > 0 && IsKeywordCharacter(path[stop]))
        --stop;
    OFString text = path.substr(stop);
    if (!text.empty() && text[0] == '.')
        text.erase(0, 1);
    path.erase(stop);
    target = LookupTagByName(text);
    // (FFFF,FFFF) is what LookupTagByName returns for an unknown keyword.
    if (target == DcmTagKey(0xFFFF, 0xFFFF))
        return TagPathError(text + " not found in Dictionary!");
    return EC_Normal;
}

DcmItem* ResolveItemPath(DcmItem* start, const char* sequencePath, OFString& error)
{
    error.clear();
    const OFString path(sequencePath ? sequencePath : "");
    DcmItem* item = start;
    DcmSequenceOfItems* sequence = nullptr;
    // The path must open with a sequence tag. Starting from End means an empty path ends up
    // "incomplete".
    int expected = TagPathTag;
    int last = TagPathEnd;
    int position = 0;
    for (;;) {
        DcmTagKey tag;
        unsigned long index = 0;
        const int kind = NextPathToken(path, position, tag, index);
        if (kind == TagPathEnd)
            break;
        // A parse error (0) never equals the expected kind, so it fails here as well.
        if (kind != expected) {
            error = "parse error in path '" + path + "'.";
            return nullptr;
        }
        if (kind == TagPathTag) {
            DcmElement* element = nullptr;
            // Only this item's own level is searched, not nested items.
            if (item->findAndGetElement(tag, element, OFFalse).bad() || !element) {
                error = "error: attribute not found in dataset (path is '" + path + "')";
                return nullptr;
            }
            if (element->ident() != EVR_SQ) {
                error = "error: attribute is not a sequence (path is '" + path + "')";
                return nullptr;
            }
            sequence = static_cast<DcmSequenceOfItems*>(element);
            expected = TagPathIndex;
        } else if (kind == TagPathIndex) {
            // An index is only accepted right after a tag, so `sequence` is set here. Indices are
            // zero-based: "[3]" on a sequence of three items fails.
            if (index >= sequence->card()) {
                error = "error: cannot allocate item in sequence (path is '" + path + "')";
                return nullptr;
            }
            // Later tags are looked up inside this item.
            item = sequence->getItem(index);
            expected = TagPathSeparator;
        } else {
            expected = TagPathTag;
        }
        last = kind;
    }
    // The path must end on an index. A trailing "." or a sequence tag without "[n]" fails.
    if (last != TagPathIndex) {
        error = "error: path '" + path + "' incomplete.";
        return nullptr;
    }
    return item;
}

void GetValueAtTagPath(DcmItem* dataset, const std::string& path, std::string& value)
{
    value.clear();
    if (path.empty() || !dataset)
        return;
    OFString rest(path.c_str());
    DcmTagKey target;
    if (SplitTargetTag(rest, target).bad())
        return;
    DcmItem* item = dataset;
    // With no sequence path left, the target is read from the top level of the data set.
    if (!rest.empty()) {
        OFString error;
        item = ResolveItemPath(dataset, rest.c_str(), error);
        if (!item)
            return;
    }
    const char* text = nullptr;
    if (item->findAndGetString(target, text, OFFalse).good() && text)
        value = text;
}
