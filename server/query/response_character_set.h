#pragma once

class DcmItem;

// Texts from the database are UTF-8: a response holding any text that is not ASCII, in any nested
// item, says "ISO_IR 192" in Specific Character Set. An ASCII-only response is left as it is. No text
// leaves with an escape sequence, which UTF-8 can't explain.
void DeclareUtf8WhenNotAscii(DcmItem& response);
