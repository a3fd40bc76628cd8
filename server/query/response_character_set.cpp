#include "server/query/response_character_set.h"

#include <string>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcelem.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcstack.h"
#include "server/query/text_vr.h"
#include "toolkit/values/character_set_text.h"

namespace {

// A row stored before texts were converted may still hold ISO 2022 escape sequences (they name the set
// that follows); such a text is answered in UTF-8 too, each escape it can't read replaced by U+FFFD.
std::string WithoutEscapes(const std::string& text, DcmEVR vr, CharacterSetText& iso2022)
{
    std::string utf8;
    if (iso2022.ToUtf8(text, CharacterSetText::DelimitersOf(vr), utf8))
        return utf8;
    utf8.clear();
    for (char c : text)
        utf8 += c == '\x1B' ? std::string("\xEF\xBF\xBD") : std::string(1, c);
    return utf8;
}

}  // namespace

void DeclareUtf8WhenNotAscii(DcmItem& response)
{
    CharacterSetText iso2022("ISO 2022 IR 6");
    bool nonAscii = false;
    DcmStack stack;
    while (response.nextObject(stack, OFTrue).good()) {
        DcmObject* object = stack.top();
        if (!object->isLeaf() || !IsTextVR(object->ident()))
            continue;
        auto* element = static_cast<DcmElement*>(object);
        char* text = nullptr;
        if (element->getString(text).bad() || !text)
            continue;
        std::string value(text);
        if (value.find('\x1B') != std::string::npos) {
            value = WithoutEscapes(value, object->ident(), iso2022);
            element->putString(value.c_str(), value.size());
        }
        for (unsigned char c : value)
            nonAscii = nonAscii || c >= 0x80;
    }
    if (nonAscii)
        response.putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
}
