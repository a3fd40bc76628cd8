#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcvr.h"

// The representations whose query keys and result values travel as plain text (type code 3).
inline bool IsTextVR(DcmEVR vr)
{
    switch (vr) {
    case EVR_AE:
    case EVR_AS:
    case EVR_CS:
    case EVR_DS:
    case EVR_IS:
    case EVR_LO:
    case EVR_LT:
    case EVR_PN:
    case EVR_SH:
    case EVR_ST:
    case EVR_UI:
        return true;
    default:
        return false;
    }
}
