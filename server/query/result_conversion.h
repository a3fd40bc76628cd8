#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dctag.h"
#include "server/plugin_api/field.h"

class DcmItem;

// Result columns into response elements, by the attribute's representation and the column's type code.
// Sequences are filled by sub-queries elsewhere.

// An element of `tag` without a value, replacing one already there.
void AddEmptyElement(DcmItem& response, const DcmTag& tag);

// The column's value as an element of `tag` (not a sequence). Elements made from a date or time value keep
// an element of the same tag already in the response; all others replace it. The value is read only in the
// form its type code gives: a text attribute gets any value written as text.
void AddConvertedElement(DcmItem& response, const DcmTag& tag, IField& column);
