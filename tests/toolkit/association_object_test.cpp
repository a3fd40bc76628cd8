/*
 * Checks the Association object without a network. The tests cover the answers of its default
 * hooks, the routing of specific event-report handlers into the generic OnEventReport, and the
 * copy of the global connection timeout made at construction. They also cover ownership of a
 * stored data set, the verbose flag shared between the string and wide-string instantiations, the
 * empty state of a move callback record, and the conversion of file names between wide strings and
 * UTF-8.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "dcmtk/dcmdata/dcdatset.h"
#include "platform/file_name.h"
#include "support/test_support.h"
#include "toolkit/association/association.h"
#include "toolkit/association/callback_records.h"

using testsupport::CapturedLog;

namespace {

// Records which of the event-report hooks ran.
template <class T>
struct EventProbe : Association<T> {
    int generic = 0;
    // Returns false so the test can see that value come back through the specific handlers.
    bool OnEventReport(Uint16, DcmDataset*) override
    {
        ++generic;
        return false;
    }
};

}  // namespace

// Each expectation pins a default that a subclass inherits when it overrides nothing.
// GetStoreFileName leaves the string empty, and the DIMSE timeout equals the global connection
// timeout.
TEST(AssociationObject, DefaultHookAnswers)
{
    Association<std::string> a;
    std::string profile;
    std::string file;
    SopReferenceList items;
    EXPECT_TRUE(a.AllowAssociation("A", "B", "host"));
    EXPECT_EQ(a.GetAssociationConfiguration("A", "B", "host", profile), nullptr);
    EXPECT_TRUE(a.OnEcho());
    EXPECT_TRUE(a.OnMoveResponse(0, 0, 0, 0, 0));
    EXPECT_TRUE(a.OnFindResponse(0, nullptr));
    a.GetStoreFileName(file);
    EXPECT_TRUE(file.empty());
    EXPECT_FALSE(a.OnStorageCommitmentRequest("1.2", items));
    EXPECT_TRUE(a.OnFileStored("x"));
    EXPECT_EQ(a.OnFindRequest("1.2", nullptr), nullptr);
    EXPECT_EQ(a.OnMoveRequest("1.2", nullptr, "DEST"), nullptr);
    EXPECT_TRUE(a.OnMppsCreate("1.2", nullptr));
    EXPECT_TRUE(a.OnMppsSet("1.2", nullptr));
    EXPECT_FALSE(a.AcceptQueryRetrieve());
    EXPECT_FALSE(a.AcceptWorklist());
    EXPECT_FALSE(a.AcceptStorageCommitment());
    EXPECT_FALSE(a.AcceptStorage());
    EXPECT_TRUE(a.AcceptJpegLossless());
    EXPECT_TRUE(a.AcceptJpegLossy());
    EXPECT_TRUE(a.AcceptJpeg2000());
    EXPECT_TRUE(a.AcceptVideo());
    EXPECT_FALSE(a.GetStoreInMemory());
    EXPECT_EQ(a.GetDimseTimeout(), GetConnectionTimeout());
    EXPECT_EQ(a.GetLastConditionCode(), 0u);
}

TEST(AssociationObject, SpecificEventReportsEndInTheGenericHook)
{
    EventProbe<std::wstring> probe;
    // The calls go through the NEventReportHandler base, so the specific hooks run as Association
    // inherits them; each must reach OnEventReport once and return its false.
    NEventReportHandler& handler = probe;
    EXPECT_FALSE(handler.OnPrinterEventReport(1, nullptr));
    EXPECT_FALSE(handler.OnStorageCommitmentEventReport(1, nullptr));
    EXPECT_EQ(probe.generic, 2);
}

TEST(AssociationObject, TimeoutIsCopiedAtConstruction)
{
    // The global is restored before the check, so the value 33 can only come from the copy made
    // when a was built.
    const int before = GetConnectionTimeout();
    SetConnectionTimeout(33);
    Association<std::string> a;
    SetConnectionTimeout(before);
    EXPECT_EQ(a.GetDimseTimeout(), 33);
}

namespace {
// Lets a test place a dataset as if a C-STORE had been received into memory.
struct StoredProbe : Association<std::string> {
    // Assigns the protected member directly, without any receive path.
    void Keep(DcmDataset* dataset) { storedDataset_ = dataset; }
};
}  // namespace

TEST(AssociationObject, StoredDatasetIsTakenOnceOrDeletedWithTheObject)
{
    CapturedLog log(LOG_DEBUG);
    {
        StoredProbe a;
        auto* dataset = new DcmDataset;
        a.Keep(dataset);
        // The first take hands the data set to the caller and clears the slot, so the second
        // returns null. The test deletes the data set itself, and destruction logs no deletion.
        EXPECT_EQ(a.TakeStoredDataset(), dataset);
        EXPECT_EQ(a.TakeStoredDataset(), nullptr);
        delete dataset;
    }
    EXPECT_FALSE(log.Contains("Deleting last stored object"));
    {
        StoredProbe a;
        // Left untaken, the data set is deleted by the destructor, which logs the debug line
        // checked below.
        a.Keep(new DcmDataset);
    }
    EXPECT_TRUE(log.Contains("\tDEBUG\tDeleting last stored object from memory (maybe not taken)"));
}

TEST(AssociationObject, VerboseFlagIsSharedByBothInstances)
{
    Association<std::wstring>::SetVerbose(true);
    EXPECT_TRUE(Association<std::string>::GetVerbose());
    // Setting through one instantiation and reading through the other shows a single flag across
    // both template arguments. It ends as false, so later tests start quiet.
    Association<std::string>::SetVerbose(false);
    EXPECT_FALSE(Association<std::wstring>::GetVerbose());
}

TEST(AssociationObject, MoveRecordStartsEmpty)
{
    Association<std::string> owner;
    MoveCallbackData<std::string> record(&owner);
    EXPECT_EQ(record.GetRemaining() + record.GetCompleted() + record.GetFailed() + record.GetWarning(), 0);
    EXPECT_EQ(record.mediator, nullptr);
    EXPECT_TRUE(record.failedSopInstanceUIDs.empty());
}

TEST(FileNames, WideNameLandsOnDiskAsUtf8)
{
    testsupport::TempDir dir;
    // The characters need two-, three- and four-byte UTF-8 sequences, and the last lies beyond the
    // basic plane. The expected narrow name spells the same characters as UTF-8 byte escapes.
    const std::wstring wide = platform::FromFileSystemName(dir.Path()) + L"/\u00e9t\u00e9-\u4e2d-\U0001F600.dcm";
    const std::string onDisk = platform::ToFileSystemName(wide);
    EXPECT_EQ(onDisk, dir.Path() + "/\xc3\xa9t\xc3\xa9-\xe4\xb8\xad-\xf0\x9f\x98\x80.dcm");
    { std::ofstream(onDisk) << "x"; }
    std::ifstream back(dir.Path() + "/\xc3\xa9t\xc3\xa9-\xe4\xb8\xad-\xf0\x9f\x98\x80.dcm");
    EXPECT_TRUE(back.good());
    EXPECT_EQ(platform::FromFileSystemName(onDisk), wide);
}
