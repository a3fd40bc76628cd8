#include "server/query/server_query_definition.h"

#include <cctype>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "server/association/peltix_assoc.h"
#include "server/query/text_vr.h"

namespace {

// The key's value for the element's own representation; false when the representation is not passed on.
bool KeyValue(DcmElement& element, const void*& value, int& type)
{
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
    case EVR_SL: {
        Sint32* numbers = nullptr;
        type = FieldLong;
        value = element.getLength() && element.getSint32Array(numbers).good() ? numbers : nullptr;
        return true;
    }
    case EVR_SS: {
        Sint16* numbers = nullptr;
        type = FieldShort;
        value = element.getLength() && element.getSint16Array(numbers).good() ? numbers : nullptr;
        return true;
    }
    case EVR_UL: {
        Uint32* numbers = nullptr;
        type = FieldUnsignedLong;
        value = element.getLength() && element.getUint32Array(numbers).good() ? numbers : nullptr;
        return true;
    }
    case EVR_US: {
        Uint16* numbers = nullptr;
        type = FieldUnsignedShort;
        value = element.getLength() && element.getUint16Array(numbers).good() ? numbers : nullptr;
        return true;
    }
    default:
        if (!IsTextVR(element.ident()))
            return false;
        type = FieldString;
        break;
    }
    char* text = nullptr;
    value = element.getLength() && element.getString(text).good() ? text : nullptr;
    return true;
}

bool IsTextKey(int type)
{
    return type == FieldDate || type == FieldTime || type == FieldTimestamp || type == FieldString;
}

bool SameIgnoringCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

}  // namespace

QueryDefinition::QueryDefinition(DcmItem* identifier, PELTIXAssoc* association) : association(association)
{
    if (identifier)
        AddKeys(*identifier);
    position = keys.begin();
}

QueryDefinition::~QueryDefinition()
{
    subDefinitions.clear();
    keys.clear();
}

void QueryDefinition::AddKeys(DcmItem& identifier)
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
            if (sequence.card() != 1)
                continue;
            subDefinitions.emplace_back(new QueryDefinition(sequence.getItem(0), association));
            keys.emplace_back(name, *subDefinitions.back());
            continue;
        }
        if (element.ident() == EVR_FL) {
            Float32 number = 0;
            if (element.getLength() && element.getFloat32(number, 0).good())
                keys.emplace_back(name, static_cast<double>(number), element.getLength());
            else
                keys.emplace_back(name, nullptr, 0, FieldDouble);
            continue;
        }
        const void* value = nullptr;
        int type = FieldRaw;
        if (!KeyValue(element, value, type))
            continue;
        if (IsTextKey(type)) {
            keys.push_back(ServerField::Text(name, static_cast<const char*>(value), type));
            continue;
        }
        const uint64_t size = value ? element.getLength() : 0;
        keys.emplace_back(name, size ? value : nullptr, size, type);
    }
}

void QueryDefinition::MoveFirst()
{
    position = keys.begin();
}

bool QueryDefinition::IsEnd()
{
    return position == keys.end();
}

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
