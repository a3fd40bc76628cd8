/*
 * Builds the action information of a storage-commitment request: a Referenced SOP Sequence with
 * one item per SOP class and instance pair, plus the Transaction UID. The pairs come either
 * straight from a ";"-separated UID text or from the DICOM files a ";"-separated list names, each
 * loaded to read its two UIDs. Both paths cut the caller's text in place with one tokenizer,
 * templated for narrow and wide characters, so the buffer passed in is changed.
 */
#include "toolkit/requests/commitment_request.h"

#include <memory>
#include <string>

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcerror.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "platform/file_name.h"
#include "toolkit/network/conditions.h"
#include "toolkit/log/logger.h"

namespace {

// Passed to loadFile as its per-element read length, since only the two UIDs are needed from each
// file.
const Uint32 kMaxReadLength = 4096;

template <class C>
C* NextToken(C*& cursor)
{
    if (!cursor)
        return nullptr;
    C* p = cursor;
    // Leading semicolons are skipped, so empty tokens vanish: "a;;b" yields "a", then "b", then
    // null.
    while (*p == C(';'))
        ++p;
    if (!*p) {
        // A null cursor marks the end; every later call returns null at once through the check
        // above.
        cursor = nullptr;
        return nullptr;
    }
    C* token = p;
    while (*p && *p != C(';'))
        ++p;
    // The separator is overwritten with a terminator, ending the token in the caller's buffer, and
    // the cursor moves past it.
    if (*p) {
        *p = C(0);
        cursor = p + 1;
    } else {
        cursor = nullptr;
    }
    return token;
}

DcmItem* MakeReference(const char* sopClassUID, const char* sopInstanceUID)
{
    auto* item = new DcmItem;
    item->putAndInsertString(DCM_ReferencedSOPClassUID, sopClassUID);
    item->putAndInsertString(DCM_ReferencedSOPInstanceUID, sopInstanceUID);
    return item;
}

OFCondition MissingUids(const std::string& name)
{
    // Carries the module and code of EC_TagNotFound, with a message naming the file.
    return makeOFCondition(OFCondition(EC_TagNotFound).module(), OFCondition(EC_TagNotFound).code(), OF_error,
                           ("No SOP Class UID and SOP Instance UID in file. Filename: " + name).c_str());
}

template <class C>
OFCondition BuildFromFiles(DcmItem& dataset, C* files, const char* transactionUID)
{
    // The unique_ptr owns the sequence until it is inserted, so each early return frees it and
    // leaves the data set as it was.
    std::unique_ptr<DcmSequenceOfItems> sequence(new DcmSequenceOfItems(DCM_ReferencedSOPSequence));
    C* cursor = files;
    for (C* token = NextToken(cursor); token; token = NextToken(cursor)) {
        const std::string name = platform::ToFileSystemName(std::basic_string<C>(token));
        DcmFileFormat file;
        OFCondition cond = file.loadFile(name.c_str(), EXS_Unknown, EGL_noChange, kMaxReadLength, ERM_autoDetect);
        if (IsFailure(cond)) {
            TK_LOG_ERROR("Storage commitment request not built: file failed to open. Filename: " << name);
            return cond;
        }
        const char* sopClassUID = nullptr;
        const char* sopInstanceUID = nullptr;
        DcmDataset* fileDataset = file.getDataset();
        // A UID that is absent, null or empty rejects the file, the same as a failed lookup.
        if (fileDataset->findAndGetString(DCM_SOPClassUID, sopClassUID).bad() || !sopClassUID || !*sopClassUID ||
            fileDataset->findAndGetString(DCM_SOPInstanceUID, sopInstanceUID).bad() || !sopInstanceUID ||
            !*sopInstanceUID) {
            TK_LOG_ERROR("Storage commitment request not built: no SOP Class UID and SOP Instance UID in file. "
                         "Filename: "
                         << name);
            return MissingUids(name);
        }
        sequence->append(MakeReference(sopClassUID, sopInstanceUID));
    }
    // The data set takes ownership; OFTrue replaces any Referenced SOP Sequence already there.
    dataset.insert(sequence.release(), OFTrue);
    dataset.putAndInsertString(DCM_TransactionUID, transactionUID);
    return EC_Normal;
}

}  // namespace

char* SplitAtSemicolon(char*& cursor)
{
    return NextToken(cursor);
}

wchar_t* SplitAtSemicolon(wchar_t*& cursor)
{
    return NextToken(cursor);
}

void BuildCommitmentRequestFromUids(DcmItem& dataset, char* pairs, const char* transactionUID)
{
    // Owned by the data set once inserted below.
    auto* sequence = new DcmSequenceOfItems(DCM_ReferencedSOPSequence);
    char* cursor = pairs;
    for (char* sopClassUID = SplitAtSemicolon(cursor); sopClassUID; sopClassUID = SplitAtSemicolon(cursor)) {
        // An odd count leaves the last instance UID without a value.
        const char* sopInstanceUID = SplitAtSemicolon(cursor);
        sequence->append(MakeReference(sopClassUID, sopInstanceUID));
    }
    dataset.insert(sequence, OFTrue);
    dataset.putAndInsertString(DCM_TransactionUID, transactionUID);
}

OFCondition BuildCommitmentRequestFromFiles(DcmItem& dataset, char* files, const char* transactionUID)
{
    return BuildFromFiles(dataset, files, transactionUID);
}

OFCondition BuildCommitmentRequestFromFiles(DcmItem& dataset, wchar_t* files, const char* transactionUID)
{
    return BuildFromFiles(dataset, files, transactionUID);
}
