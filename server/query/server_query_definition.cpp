/*
 * Turns a query identifier into the ordered keys that the configuration walks with MoveFirst,
 * IsEnd, MoveNext and Current. AddKeys visits the elements in order and makes at most one
 * ServerField from each. A sequence becomes a nested definition in the same character set, FL
 * becomes a double, and the four integer representations become a pointer into the element. Date,
 * time and text representations become UTF-8 text read as a matching key. A key that can't be
 * applied records a refusal, and only the first is kept.
 */
#include "server/query/server_query_definition.h"

#include <cctype>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "dcmtk/dcmnet/dimse.h"
#include "server/association/peltix_assoc.h"
#include "server/query/matching_key.h"
#include "server/query/text_vr.h"
#include "toolkit/values/character_set_text.h"
#include "toolkit/values/specific_character_set.h"

namespace {

// Value includes an empty element with a null value; NotMatched leaves AddKeys to drop the key or
// refuse the query.
enum class KeyRead { Value, NotMatched, Unreadable };

// A number array of the element; a value that is there but doesn't read is unreadable.
template <typename T>
KeyRead Numbers(DcmElement& element, OFCondition (DcmElement::*get)(T*&), const void*& value)
{
    T* numbers = nullptr;
    // An empty element is a key without a value, not a failure: the value is null, and AddKeys
    // then gives it size 0.
    if (!element.getLength()) {
        value = nullptr;
        return KeyRead::Value;
    }
    if ((element.*get)(numbers).bad() || !numbers)
        return KeyRead::Unreadable;
    value = numbers;
    return KeyRead::Value;
}

// The key's value for the element's own representation; NotMatched when the representation is not
// passed on.
KeyRead ReadKey(DcmElement& element, const void*& value, int& type)
{
    // DA, TM and DT keep their own type codes but are read as text below, like every IsTextVR
    // representation; FL never reaches this point, since AddKeys reads it first.
    switch (element.ident()) {
    case EVR_DA:
        type = FieldDate;
        break;
    case EVR_TM:
        type = FieldTime;
        break;
    case EVR_DT:
        type = FieldTimestamp;
        break;
    case EVR_SL:
        type = FieldLong;
        return Numbers<Sint32>(element, &DcmElement::getSint32Array, value);
    case EVR_SS:
        type = FieldShort;
        return Numbers<Sint16>(element, &DcmElement::getSint16Array, value);
    case EVR_UL:
        type = FieldUnsignedLong;
        return Numbers<Uint32>(element, &DcmElement::getUint32Array, value);
    case EVR_US:
        type = FieldUnsignedShort;
        return Numbers<Uint16>(element, &DcmElement::getUint16Array, value);
    default:
        if (!IsTextVR(element.ident()))
            return KeyRead::NotMatched;
        type = FieldString;
        break;
    }
    char* text = nullptr;
    value = nullptr;
    if (!element.getLength())
        return KeyRead::Value;
    if (element.getString(text).bad())
        return KeyRead::Unreadable;
    value = text;
    return KeyRead::Value;
}

bool IsTextKey(int type)
{
    return type == FieldDate || type == FieldTime || type == FieldTimestamp || type == FieldString;
}

// Compares byte by byte through tolower, casting to unsigned char so bytes above 127 are valid
// arguments. The strings match only if both end together, so "Patient" against "PatientName" is
// false.
bool SameIgnoringCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

}  // namespace

// Only the top-level definition reads the Specific Character Set. Position is set after the keys
// are added, so with no keys IsEnd is true at once.
QueryDefinition::QueryDefinition(DcmItem* identifier, PELTIXAssoc* association) : association(association)
{
    if (identifier) {
        CharacterSetText characterSet(SpecificCharacterSetOf(*identifier));
        AddKeys(*identifier, characterSet);
    }
    position = keys.begin();
}

// An item of a sequence key reads in the character set of the identifier it belongs to.
QueryDefinition::QueryDefinition(DcmItem* identifier, PELTIXAssoc* association, CharacterSetText& characterSet)
    : association(association)
{
    if (identifier)
        AddKeys(*identifier, characterSet);
    position = keys.begin();
}

QueryDefinition::~QueryDefinition()
{
    subDefinitions.clear();
    keys.clear();
}

void QueryDefinition::AddKeys(DcmItem& identifier, CharacterSetText& characterSet)
{
    for (DcmObject* object = identifier.nextInContainer(nullptr); object;
         object = identifier.nextInContainer(object)) {
        auto& element = static_cast<DcmElement&>(*object);
        if (element.getTag() == DCM_QueryRetrieveLevel)
            continue;
        DcmTag tag(element.getTag());
        const std::string name = tag.getTagName();
        if (element.ident() == EVR_SQ) {
            auto& sequence = static_cast<DcmSequenceOfItems&>(element);
            // No item asks for the whole sequence, as an empty item does; but a value that held no item
            // (a text sent under the sequence's tag) is no sequence key.
            const Uint32 length = sequence.getLengthField();
            // Example: zero items with a length of 0 or an undefined length give a nested
            // definition without keys. One item gives that item's keys. Two or more items give no
            // key at all.
            if (sequence.card() > 1 || (sequence.card() == 0 && length != 0 && length != DCM_UndefinedLength))
                continue;
            // The list owns the nested definition and its element never moves, so the key's
            // reference to back() stays valid.
            subDefinitions.emplace_back(
                new QueryDefinition(sequence.card() ? sequence.getItem(0) : nullptr, association, characterSet));
            keys.emplace_back(name, *subDefinitions.back());
            uint16_t status = 0;
            std::string why;
            // A nested refusal becomes this definition's refusal, unless this definition has
            // refused already.
            if (subDefinitions.back()->Refused(status, why))
                Refuse(status, why);
            continue;
        }
        if (element.ident() == EVR_FL) {
            Float32 number = 0;
            // Only the first value is read, while the size is the whole length, 4 bytes per value.
            if (element.getLength() && element.getFloat32(number, 0).good())
                keys.emplace_back(name, static_cast<double>(number), element.getLength());
            else
                keys.emplace_back(name, nullptr, 0, FieldDouble);
            // A value that was sent but didn't read leaves a valueless key and refuses the query;
            // an empty element is just a key without a value.
            if (element.getLength() && !keys.back().Value())
                Refuse(STATUS_FIND_Failed_UnableToProcess, name + ": value does not read");
            continue;
        }
        const void* value = nullptr;
        int type = FieldRaw;
        const KeyRead read = ReadKey(element, value, type);
        if (read == KeyRead::NotMatched) {
            // A key of the dictionary that came with a value in a form that isn't matched (an oversized
            // value arrives as UN); a tag the dictionary doesn't know is no key of any view.
            if (element.getLength() && tag.getEVR() != EVR_UNKNOWN)
                Refuse(STATUS_FIND_Failed_IdentifierDoesNotMatchSOPClass,
                       name + ": VR " + DcmVR(element.ident()).getVRName() + " is not matched");
            // An element without a value is dropped without a refusal; only a valued key refuses
            // the query.
            continue;
        }
        if (read == KeyRead::Unreadable) {
            Refuse(STATUS_FIND_Failed_UnableToProcess, name + ": value does not read");
            continue;
        }
        if (IsTextKey(type)) {
            const char* text = static_cast<const char*>(value);
            std::string utf8;
            // Null text, which comes from an empty element, skips conversion and counts as
            // Universal below.
            if (text && !characterSet.ToUtf8(text, CharacterSetText::DelimitersOf(element.ident()), utf8)) {
                Refuse(STATUS_FIND_Failed_UnableToProcess, name + ": " + characterSet.Error());
                continue;
            }
            std::string why;
            const MatchingKey form = text ? ReadMatchingKey(element.ident(), utf8, why) : MatchingKey::Universal;
            if (form == MatchingKey::Unreadable) {
                Refuse(STATUS_FIND_Failed_UnableToProcess, name + ": " + why);
                continue;
            }
            // Only the Value form passes text; any other form gives a key without a value. The
            // utf8 string ends with this loop pass, so Text must hold its own copy.
            keys.push_back(ServerField::Text(name, form == MatchingKey::Value ? utf8.c_str() : nullptr, type));
            continue;
        }
        // Size is the element's length in bytes, so two US values give 4; a null value gives size
        // 0 and a null pointer.
        const uint64_t size = value ? element.getLength() : 0;
        keys.emplace_back(name, size ? value : nullptr, size, type);
    }
}

// The first refusal wins, so status and why name the first failing key in identifier order. A
// status of 0 records nothing, because 0 means not refused.
void QueryDefinition::Refuse(uint16_t status, const std::string& why)
{
    if (refusedStatus)
        return;
    refusedStatus = status;
    refusedWhy = why;
}

bool QueryDefinition::Refused(uint16_t& status, std::string& why) const
{
    if (!refusedStatus)
        return false;
    status = refusedStatus;
    why = refusedWhy;
    return true;
}

void QueryDefinition::MoveFirst()
{
    position = keys.begin();
}

bool QueryDefinition::IsEnd()
{
    return position == keys.end();
}

// Once at the end, the position stays there, and Current then returns null.
void QueryDefinition::MoveNext()
{
    if (position != keys.end())
        ++position;
}

IField* QueryDefinition::Current()
{
    return position == keys.end() ? nullptr : &*position;
}

const char* QueryDefinition::GetCallingAETitle()
{
    return association ? association->GetCallingAETitle() : "";
}

// A null definition, column or column name gives null; the first matching sequence key wins.
QueryDefinition* FindSubDefinition(QueryDefinition* definition, IField* column)
{
    if (!definition || !column || !column->Name())
        return nullptr;
    // Walks the keys themselves: the definition's position may be in use by an iterator made from it.
    for (ServerField& field : definition->Keys()) {
        // Only a sequence key carries a definition; another key of the same name holds text or a number.
        if (!field.SubDefinition() || !SameIgnoringCase(field.Name(), column->Name()))
            continue;
        return field.SubDefinition();
    }
    return nullptr;
}

bool HoldsKey(QueryDefinition& definition, const char* name)
{
    if (!name)
        return false;
    for (ServerField& field : definition.Keys())
        if (SameIgnoringCase(field.Name(), name))
            return true;
    return false;
}
