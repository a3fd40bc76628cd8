/*
 * A pydicom script encodes a patient name in ISO 2022 IR 87, and the server stores that instance.
 * The database must hold the name in UTF-8, while the stored file's dataset stays byte-equal to
 * the one sent. Queries by the whole name and by a wildcard key in the same set must each find the
 * one study. Each answer must be in ISO_IR 192, with the name in UTF-8 and no escape byte.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "query_server.h"
#include "storing_server.h"

namespace {

using storingtest::StoringServer;

// "Yamada^Tarou=山田^太郎=やまだ^たろう" in UTF-8, as the database holds it and the answers carry it.
const char kYamadaUtf8[] =
    "Yamada^Tarou=\xE5\xB1\xB1\xE7\x94\xB0^\xE5\xA4\xAA\xE9\x83\x8E="
    "\xE3\x82\x84\xE3\x81\xBE\xE3\x81\xA0^\xE3\x81\x9F\xE3\x82\x8D\xE3\x81\x86";

// pydicom writes the instance and the query identifiers in ISO 2022 IR 87, as a Japanese modality and
// workstation would: every escape sequence comes from an encoder that is not ours.
const char kMakeFiles[] = R"(
import sys
from pydicom.dataset import Dataset, FileMetaDataset
folder = sys.argv[1]
name = 'Yamada^Tarou=\u5c71\u7530^\u592a\u90ce=\u3084\u307e\u3060^\u305f\u308d\u3046'
ds = Dataset()
ds.SpecificCharacterSet = ['', 'ISO 2022 IR 87']
ds.PatientName = name
ds.PatientID = 'JP1'
ds.StudyInstanceUID = '1.2.826.0.1.3680043.9.7781.1'
ds.SeriesInstanceUID = '1.2.826.0.1.3680043.9.7781.1.1'
ds.SOPInstanceUID = '1.2.826.0.1.3680043.9.7781.1.1.1'
ds.SOPClassUID = '1.2.840.10008.5.1.4.1.1.2'
ds.Modality = 'CT'
ds.StudyDate = '20240315'
ds.file_meta = FileMetaDataset()
ds.file_meta.TransferSyntaxUID = '1.2.840.10008.1.2.1'
ds.file_meta.MediaStorageSOPClassUID = ds.SOPClassUID
ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
ds.is_little_endian, ds.is_implicit_VR = True, False
ds.save_as(folder + '/yamada.dcm', write_like_original=False)
for file, key in (('whole', name), ('kanji', '*\u5c71\u7530*')):
    q = Dataset()
    q.SpecificCharacterSet = ['', 'ISO 2022 IR 87']
    q.QueryRetrieveLevel = 'STUDY'
    q.PatientName = key
    q.StudyInstanceUID = ''
    q.is_little_endian, q.is_implicit_VR = True, True
    q.save_as(folder + '/' + file + '.dcm', write_like_original=True)
)";

// Uppercase hex per byte, to match SQL HEX() output. For example, 0xE5 gives "E5", since 0xE5 >> 4
// is 14 and 0xE5 & 15 is 5.
std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : bytes)
        hex += std::string{digits[c >> 4], digits[c & 15]};
    return hex;
}

TEST(CharacterSetEndToEnd, AJapaneseNameIsStoredInUtf8FoundByAKeyInItsOwnSetAndAnsweredReadably)
{
    StoringServer server;
    // The script and the files it writes go into the server's folder before the server starts.
    std::ofstream(server.File("make.py")) << kMakeFiles;
    const testsupport::ProcessResult made =
        testsupport::Run("/usr/bin/python3 " + server.File("make.py") + " " + server.File(""));
    ASSERT_EQ(0, made.exitCode) << made.output;
    ASSERT_TRUE(server.Start()) << server.Output();
    server.Store({server.File("yamada.dcm")});

    const std::vector<std::string> rows = server.Query("SELECT HEX(patient_name), rel_path FROM DICOM_FILES");
    ASSERT_EQ(1u, rows.size()) << server.Output();
    // Each row is tab-separated: the hex of the name, then the stored file's path.
    EXPECT_EQ(Hex(kYamadaUtf8), rows[0].substr(0, rows[0].find('\t')));
    EXPECT_EQ(DatasetBytes(server.File("yamada.dcm")), DatasetBytes(rows[0].substr(rows[0].find('\t') + 1)));
    EXPECT_EQ(std::string::npos, server.Output().find("\tWARNING\t")) << server.Output();

    for (const char* query : {"whole", "kanji"}) {
        const testsupport::ProcessResult found =
            testsupport::Run(std::string(FINDSCU) + " -v -S -aet MOD1 -aec CORVANE 127.0.0.1 " +
                             std::to_string(server.Port()) + " " + server.File(query) + ".dcm");
        EXPECT_EQ(0, found.exitCode) << found.output;
        const std::vector<std::string> answers = FindResponses(found.output);
        ASSERT_EQ(1u, answers.size()) << query << "\n" << found.output;
        // ISO_IR 192 is the DICOM term for UTF-8, so the answer names its own set instead of
        // echoing the query's.
        EXPECT_NE(std::string::npos, answers[0].find("SpecificCharacterSet=ISO_IR 192\n")) << answers[0];
        EXPECT_NE(std::string::npos, answers[0].find(std::string("PatientName=") + kYamadaUtf8 + "\n")) << answers[0];
        // 0x1B is the escape byte that opens ISO 2022 code switches, and none may remain in the
        // answer.
        EXPECT_EQ(std::string::npos, answers[0].find('\x1B')) << answers[0];
    }
}

}  // namespace
