/*
 * Checks that ReceivedDataset, fed a dataset's bytes in uneven pieces, tells a whole dataset from
 * one cut short. This holds for implicit, explicit little and big endian, deflated and
 * encapsulated encodings. Test data is written by the library through a temporary file or
 * assembled by hand. Each encoding is fed whole and then cut at several points, and the raw SOP
 * Instance UID must be read back with its padding.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "dcmtk/dcmdata/dcxfer.h"
#include "support/test_support.h"
#include "toolkit/providers/received_dataset.h"

namespace {

// The raw bytes of an encoded dataset, as they would arrive over the network.
typedef std::vector<unsigned char> Bytes;

// 13 characters, so the encoded value takes one byte of padding to reach an even length, and the
// raw value read back ends in '\0'.
const char* const kInstance = "1.2.826.7.2.1";

// A dataset with a nested sequence and 40,000 bytes of pixels, written by the library itself.
Bytes Written(E_TransferSyntax syntax, E_EncodingType sequenceLength)
{
    DcmDataset dataset;
    dataset.putAndInsertString(DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.7");
    dataset.putAndInsertString(DCM_SOPInstanceUID, kInstance);
    dataset.putAndInsertString(DCM_PatientName, "Whole^Dataset");
    DcmItem* item = nullptr;
    // -2 makes findOrCreateSequenceItem append a new item, which gives the sequence exactly one
    // item.
    dataset.findOrCreateSequenceItem(DCM_ReferencedStudySequence, item, -2);
    item->putAndInsertString(DCM_ReferencedSOPInstanceUID, "1.2.3");
    DcmItem* inner = nullptr;
    item->findOrCreateSequenceItem(DCM_ReferencedSeriesSequence, inner, -2);
    inner->putAndInsertString(DCM_SeriesInstanceUID, "1.2.3.4");
    dataset.putAndInsertUint16(DCM_Rows, 100);
    dataset.putAndInsertUint16(DCM_Columns, 200);
    // 20,000 16-bit values give 40,000 bytes, which matches the 100 rows by 200 columns.
    std::vector<Uint16> pixels(20000, 0x1234);
    dataset.putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));

    testsupport::TempDir dir;
    const std::string file = dir.File("dataset");
    EXPECT_TRUE(dataset.saveFile(file.c_str(), syntax, sequenceLength).good());
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Put(Bytes& out, std::initializer_list<unsigned> values)
{
    for (unsigned v : values)
        out.push_back(static_cast<unsigned char>(v));
}

// Encapsulated pixel data: an empty offset table and two fragments, ended by a sequence delimiter.
Bytes Encapsulated()
{
    Bytes out;
    Put(out, {0x08, 0x00, 0x18, 0x00, 'U', 'I', 14, 0});
    const std::string uid = std::string(kInstance) + '\0';
    out.insert(out.end(), uid.begin(), uid.end());
    Put(out, {0xE0, 0x7F, 0x10, 0x00, 'O', 'B', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
    Put(out, {0xFE, 0xFF, 0x00, 0xE0, 0, 0, 0, 0});
    Put(out, {0xFE, 0xFF, 0x00, 0xE0, 6, 0, 0, 0, 1, 2, 3, 4, 5, 6});
    Put(out, {0xFE, 0xFF, 0x00, 0xE0, 2, 0, 0, 0, 7, 8});
    Put(out, {0xFE, 0xFF, 0xDD, 0xE0, 0, 0, 0, 0});
    return out;
}

// Fed in pieces of odd sizes, as the network hands them over.
bool WholeWhenFed(const Bytes& bytes, const char* transferSyntax, std::string* instance = nullptr)
{
    ReceivedDataset received(transferSyntax);
    size_t piece = 1;
    // The piece size steps 1, 4, 13, 40, 121, 364, then 1092 % 1021 + 1 = 72, and so on, so it
    // always stays between 1 and 1021 and keeps varying.
    for (size_t at = 0; at < bytes.size(); at += piece, piece = piece * 3 % 1021 + 1)
        received.Feed(bytes.data() + at, std::min(piece, bytes.size() - at));
    if (instance)
        *instance = received.RawSopInstanceUID();
    return received.Whole();
}

}  // namespace

// Whatever the encoding, a whole dataset is whole, and any cut is seen, even where values are skipped.
TEST(ReceivedDataset, WholeInEveryEncodingAndEveryCutIsSeen)
{
    struct Case {
        const char* name;
        Bytes bytes;
        const char* transferSyntax;
    } cases[] = {
        {"implicit, sequences of undefined length", Written(EXS_LittleEndianImplicit, EET_UndefinedLength),
         "1.2.840.10008.1.2"},
        {"explicit little endian, defined lengths", Written(EXS_LittleEndianExplicit, EET_ExplicitLength),
         "1.2.840.10008.1.2.1"},
        {"explicit little endian, undefined lengths", Written(EXS_LittleEndianExplicit, EET_UndefinedLength),
         "1.2.840.10008.1.2.1"},
        {"explicit big endian", Written(EXS_BigEndianExplicit, EET_ExplicitLength), "1.2.840.10008.1.2.2"},
        {"deflated", Written(EXS_DeflatedLittleEndianExplicit, EET_UndefinedLength), "1.2.840.10008.1.2.1.99"},
        {"encapsulated pixel data", Encapsulated(), "1.2.840.10008.1.2.4.70"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // More than 40 bytes keeps the fixed cut at 30 and the cut at size - 7 inside the data and
        // short of the end.
        ASSERT_GT(c.bytes.size(), 40u);
        std::string instance;
        EXPECT_TRUE(WholeWhenFed(c.bytes, c.transferSyntax, &instance));
        EXPECT_EQ(instance, std::string(kInstance) + '\0') << "the raw value, padding and all";
        // The cuts drop the last byte, the last 7 bytes, half the data, and all but 30 bytes. Each
        // cut must leave the dataset not whole.
        const size_t cuts[] = {c.bytes.size() - 1, c.bytes.size() - 7, c.bytes.size() / 2, 30};
        for (size_t keep : cuts)
            EXPECT_FALSE(WholeWhenFed(Bytes(c.bytes.begin(), c.bytes.begin() + keep), c.transferSyntax))
                << "cut after " << keep << " of " << c.bytes.size() << " bytes";
    }
}
