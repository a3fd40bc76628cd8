#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/ofstd/ofcond.h"

class DcmItem;

// The next ";"-separated token of a text that is cut up in place, empty tokens skipped; null when none is left.
// `cursor` starts at the text and keeps the position, so any number of texts may be cut up at once.
char* SplitAtSemicolon(char*& cursor);
wchar_t* SplitAtSemicolon(wchar_t*& cursor);

// Action information of a storage-commitment request from "class;instance;class;instance..." (cut up in place).
void BuildCommitmentRequestFromUids(DcmItem& dataset, char* pairs, const char* transactionUID);

// The same from ";"-separated DICOM file names (cut up in place). A file that cannot be read or lacks either
// UID ends the building with its condition and leaves the data set untouched.
OFCondition BuildCommitmentRequestFromFiles(DcmItem& dataset, char* files, const char* transactionUID);
OFCondition BuildCommitmentRequestFromFiles(DcmItem& dataset, wchar_t* files, const char* transactionUID);
