#include <gtest/gtest.h>

#include <sstream>

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcmetinf.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "server/association/mpps_file.h"
#include "support/test_support.h"

namespace {

std::string Printed(DcmItem& item)
{
    std::ostringstream out;
    item.print(out);
    return out.str();
}

std::string MetaString(DcmFileFormat& file, const DcmTagKey& tag)
{
    OFString value;
    file.getMetaInfo()->findAndGetOFString(tag, value);
    return value.c_str();
}

}  // namespace

TEST(MppsFile, MetaHeaderIsTheSystemsAndTheDataSetStaysAsReceived)
{
    DcmDataset received;
    received.putAndInsertString(DCM_PatientName, "Doe^John");
    auto* steps = new DcmSequenceOfItems(DCM_ScheduledStepAttributesSequence);
    auto* step = new DcmItem;
    step->putAndInsertString(DCM_AccessionNumber, "A1");
    steps->append(step);
    received.insert(steps);
    const std::string before = Printed(received);

    testsupport::TempDir dir;
    const std::string path = dir.File("QWD1.TMP");
    ASSERT_TRUE(SaveMppsFile("1.2.3.99", received, path));
    EXPECT_EQ(Printed(received), before) << "the lent data set is not changed";

    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(path.c_str()).good());
    EXPECT_EQ(MetaString(file, DCM_ImplementationClassUID), "2.16.999.548210.7734.1");
    EXPECT_EQ(MetaString(file, DCM_ImplementationVersionName), "TOVMA_2_2_2_2");
    EXPECT_EQ(MetaString(file, DCM_MediaStorageSOPClassUID), "1.2.840.10008.3.1.2.3.3");
    EXPECT_EQ(MetaString(file, DCM_MediaStorageSOPInstanceUID), "1.2.3.99");
    EXPECT_EQ(MetaString(file, DCM_TransferSyntaxUID), "1.2.840.10008.1.2.1");
    // The stated group length is the length of what follows it.
    Uint32 groupLength = 0;
    ASSERT_TRUE(file.getMetaInfo()->findAndGetUint32(DCM_FileMetaInformationGroupLength, groupLength).good());
    const Uint32 elements = file.getMetaInfo()->getLength(EXS_LittleEndianExplicit, EET_ExplicitLength);
    EXPECT_EQ(groupLength + 12, elements);
    DcmDataset* saved = file.getDataset();
    OFString name, accession;
    EXPECT_TRUE(saved->findAndGetOFString(DCM_PatientName, name).good());
    EXPECT_EQ(name, "Doe^John");
    EXPECT_TRUE(saved->findAndGetOFString(DCM_AccessionNumber, accession, 0, OFTrue).good());
    EXPECT_EQ(accession, "A1");
    EXPECT_EQ(saved->card(), 2u) << "nothing added to the data set";
}

TEST(MppsFile, FailureToWriteIsReported)
{
    DcmDataset received;
    received.putAndInsertString(DCM_PatientName, "Doe^John");
    testsupport::TempDir dir;
    testsupport::CapturedLog log(LOG_ERROR);
    EXPECT_FALSE(SaveMppsFile("1.2.3.99", received, dir.File("missing/QWD1.TMP")));
    EXPECT_TRUE(log.Contains("Cannot write MPPS file " + dir.File("missing/QWD1.TMP"))) << log.Text();
}
