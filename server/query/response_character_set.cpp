#include "server/query/response_character_set.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcelem.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcstack.h"
#include "server/query/text_vr.h"

namespace {

bool HoldsNonAsciiText(DcmItem& item)
{
    DcmStack stack;
    while (item.nextObject(stack, OFTrue).good()) {
        DcmObject* object = stack.top();
        if (!object->isLeaf() || !IsTextVR(object->ident()))
            continue;
        char* text = nullptr;
        if (static_cast<DcmElement*>(object)->getString(text).bad() || !text)
            continue;
        for (const unsigned char* c = reinterpret_cast<unsigned char*>(text); *c; ++c)
            if (*c >= 0x80)
                return true;
    }
    return false;
}

}  // namespace

void DeclareUtf8WhenNotAscii(DcmItem& response)
{
    if (HoldsNonAsciiText(response))
        response.putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
}
