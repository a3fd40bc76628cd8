/*
 * Checks SaveMppsFile, which writes a received data set to disk behind a file meta header. The
 * header must carry the implementation identifiers, SOP class 1.2.840.10008.3.1.2.3.3, the given
 * instance UID and explicit VR little endian. The passed data set must come out unchanged, and the
 * bytes must equal those DCMTK writes for the same header. A failed write must return false and
 * log an error. FillMessage supplies a small message with a nested item, so the saved content is
 * checked below the top level.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcmetinf.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "server/association/mpps_file.h"
#include "support/test_support.h"
#include "toolkit/association/association.h"

namespace {

// Dumps the item's whole tree as text, so comparing two dumps shows whether any element or nested
// item changed.
std::string Printed(DcmItem& item)
{
    std::ostringstream out;
    item.print(out);
    return out.str();
}

// The lookup status is ignored: a missing element leaves the string empty, and the caller's
// comparison fails instead.
std::string MetaString(DcmFileFormat& file, const DcmTagKey& tag)
{
    OFString value;
    file.getMetaInfo()->findAndGetOFString(tag, value);
    return value.c_str();
}

// A patient name and one scheduled step.
void FillMessage(DcmDataset& received)
{
    received.putAndInsertString(DCM_PatientName, "Doe^John");
    // Sequence and item are allocated with new and handed over; once appended and inserted, the
    // data set owns and deletes them.
    auto* steps = new DcmSequenceOfItems(DCM_ScheduledStepAttributesSequence);
    auto* step = new DcmItem;
    step->putAndInsertString(DCM_AccessionNumber, "A1");
    steps->append(step);
    received.insert(steps);
}

// Reads the file as raw bytes for an exact comparison; a file that cannot be opened reads as an
// empty string.
std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(MppsFile, MetaHeaderIsTheSystemsAndTheDataSetStaysAsReceived)
{
    DcmDataset received;
    FillMessage(received);
    const std::string before = Printed(received);

    testsupport::TempDir dir;
    const std::string path = dir.File("QWD1.TMP");
    ASSERT_TRUE(SaveMppsFile("1.2.3.99", received, path));
    EXPECT_EQ(Printed(received), before) << "the lent data set is not changed";

    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(path.c_str()).good());
    EXPECT_EQ(MetaString(file, DCM_ImplementationClassUID), kImplementationClassUID);
    EXPECT_EQ(MetaString(file, DCM_ImplementationVersionName), kImplementationVersionName);
    EXPECT_EQ(MetaString(file, DCM_MediaStorageSOPClassUID), "1.2.840.10008.3.1.2.3.3");
    EXPECT_EQ(MetaString(file, DCM_MediaStorageSOPInstanceUID), "1.2.3.99");
    EXPECT_EQ(MetaString(file, DCM_TransferSyntaxUID), "1.2.840.10008.1.2.1");
    // The stated group length is the length of what follows it.
    Uint32 groupLength = 0;
    ASSERT_TRUE(file.getMetaInfo()->findAndGetUint32(DCM_FileMetaInformationGroupLength, groupLength).good());
    const Uint32 elements = file.getMetaInfo()->getLength(EXS_LittleEndianExplicit, EET_ExplicitLength);
    // The group length value excludes the group length element itself. In explicit VR that element
    // is 12 bytes: tag 4, VR 2, length 2 and value 4.
    EXPECT_EQ(groupLength + 12, elements);
    DcmDataset* saved = file.getDataset();
    OFString name, accession;
    EXPECT_TRUE(saved->findAndGetOFString(DCM_PatientName, name).good());
    EXPECT_EQ(name, "Doe^John");
    // OFTrue searches nested items, which is how the accession number inside the sequence item is
    // found.
    EXPECT_TRUE(saved->findAndGetOFString(DCM_AccessionNumber, accession, 0, OFTrue).good());
    EXPECT_EQ(accession, "A1");
    // Two elements: the patient name and the sequence that holds the accession number.
    EXPECT_EQ(saved->card(), 2u) << "nothing added to the data set";
}

TEST(MppsFile, BytesAreThoseOfTheLibrarysFileWriter)
{
    DcmDataset received;
    FillMessage(received);
    testsupport::TempDir dir;
    ASSERT_TRUE(SaveMppsFile("1.2.3.99", received, dir.File("ours.dcm")));

    // The same meta header, saved by the library as it stands (it warns for that).
    DcmFileFormat reference(&received);
    DcmMetaInfo* meta = reference.getMetaInfo();
    const Uint8 version[] = {0x00, 0x01};
    meta->putAndInsertUint8Array(DCM_FileMetaInformationVersion, version, sizeof version);
    meta->putAndInsertString(DCM_MediaStorageSOPClassUID, "1.2.840.10008.3.1.2.3.3");
    meta->putAndInsertString(DCM_MediaStorageSOPInstanceUID, "1.2.3.99");
    meta->putAndInsertString(DCM_TransferSyntaxUID, "1.2.840.10008.1.2.1");
    meta->putAndInsertString(DCM_ImplementationClassUID, kImplementationClassUID);
    meta->putAndInsertString(DCM_ImplementationVersionName, kImplementationVersionName);
    // Group length is filled in here because the save below is told not to update the meta header.
    meta->computeGroupLengthAndPadding(EGL_withGL, EPD_noChange, EXS_LittleEndianExplicit, EET_ExplicitLength);
    // Undefined length for sequences and items, plus EWM_dontUpdateMeta to keep the header exactly
    // as built. SaveMppsFile must use the same encoding for the bytes to match.
    ASSERT_TRUE(reference
                    .saveFile(dir.File("library.dcm").c_str(), EXS_LittleEndianExplicit, EET_UndefinedLength,
                              EGL_recalcGL, EPD_noChange, 0, 0, EWM_dontUpdateMeta)
                    .good());
    EXPECT_EQ(Bytes(dir.File("library.dcm")), Bytes(dir.File("ours.dcm")));
}

TEST(MppsFile, FailureToWriteIsReported)
{
    DcmDataset received;
    received.putAndInsertString(DCM_PatientName, "Doe^John");
    testsupport::TempDir dir;
    testsupport::CapturedLog log(LOG_ERROR);
    // The folder named missing is never created, so opening the file fails and nothing is written.
    EXPECT_FALSE(SaveMppsFile("1.2.3.99", received, dir.File("missing/QWD1.TMP")));
    EXPECT_TRUE(log.Contains("Cannot write MPPS file " + dir.File("missing/QWD1.TMP"))) << log.Text();
}
