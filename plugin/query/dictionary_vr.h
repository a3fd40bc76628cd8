#pragma once

#include <string>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcvr.h"

// The value representation the data dictionary gives a keyword; EVR_UNKNOWN for a name it doesn't know.
DcmEVR DictionaryVR(const std::string& keyword);
