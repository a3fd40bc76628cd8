#pragma once

#include <string>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/ofstd/ofcond.h"

// A tag path names one attribute inside nested sequences: steps of a sequence tag and a zero-based
// item index, then the target, e.g. "(7FE1,1001)[0].(7FE1,1073)[0].(7FE1,1075)[7].(7FE1,1057)".
// Tags are "(group,element)" in hexadecimal or data-dictionary keywords.

// The string value of the path's target; empty when anything fails (syntax, dictionary, data set).
void GetValueAtTagPath(DcmItem* dataset, const std::string& path, std::string& value);

// The item a sequence path (steps only) leads to, or null with the reason in `error`.
DcmItem* ResolveItemPath(DcmItem* start, const char* sequencePath, OFString& error);

// Takes the target off the end of the path, leaving the sequence path in `path`.
OFCondition SplitTargetTag(OFString& path, DcmTagKey& target);
