/*
 * Tests end to end, with storescu and findscu, that study and series answers forget instances
 * deleted behind the server's back. Three CT instances of one study, under a wrong patient, are
 * stored and then deleted from DICOM_FILES on the database client's connection. An MR instance
 * with the first one's UIDs and corrected patient data is then stored. C-FIND at study and series
 * level must answer only the corrected values, whatever key finds the study. Instance derives all
 * UIDs from kStudy, and WriteWithModality replaces the CT that WriteTestImage always writes.
 */
#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include "query_server.h"
#include "storing_server.h"

namespace {

using storingtest::StoringServer;

const char kStudy[] = "1.2.826.0.1.3680043.9.7783.1";

// For example, Instance("2", 1) gets series kStudy.2 and SOP instance kStudy.2.1, under patient
// OLD1.
testsupport::TestImage Instance(const std::string& series, int number)
{
    testsupport::TestImage image;
    image.studyInstanceUID = kStudy;
    image.seriesInstanceUID = std::string(kStudy) + "." + series;
    image.sopInstanceUID = image.seriesInstanceUID + "." + std::to_string(number);
    image.patientID = "OLD1";
    image.patientName = "Wrong^Patient";
    return image;
}

void WriteWithModality(const std::string& path, const testsupport::TestImage& image, const char* modality)
{
    // WriteTestImage always writes CT. The file is reloaded, its modality replaced, and it is
    // saved in its original transfer syntax.
    storingtest::WriteImage(path, image);
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(path.c_str()).good());
    file.getDataset()->putAndInsertString(DCM_Modality, modality);
    ASSERT_TRUE(file.saveFile(path.c_str(), file.getDataset()->getOriginalXfer()).good());
}

// findscu's study-root answers to the keys, each as "Keyword=value" lines.
std::vector<std::string> Find(const StoringServer& server, const std::vector<std::string>& keys)
{
    // -S asks at study root and -v prints the answers. Each key is wrapped in single quotes for
    // the shell.
    std::string command = std::string(FINDSCU) + " -v -S -aet MOD1 -aec CORVANE 127.0.0.1 " +
                          std::to_string(server.Port());
    for (const std::string& key : keys)
        command += " -k '" + key + "'";
    const testsupport::ProcessResult result = testsupport::Run(command);
    EXPECT_EQ(0, result.exitCode) << result.output;
    return FindResponses(result.output);
}

// A study whose instances another program took away, sent again corrected: its study and series
// answers are the corrected instance's, found by its keys, and the removed values are nowhere.
TEST(StudyRowsEndToEnd, InstancesRemovedOnAnotherConnectionLeaveNothingOfTheirValues)
{
    StoringServer server;
    std::vector<std::string> wrong;
    // This writes wrong11, wrong12 and wrong21: two instances in series 1 and one in series 2.
    for (const auto& [series, number] : {std::pair<const char*, int>{"1", 1}, {"1", 2}, {"2", 1}}) {
        wrong.push_back(server.File("wrong" + std::string(series) + std::to_string(number) + ".dcm"));
        WriteWithModality(wrong.back(), Instance(series, number), "CT");
    }
    // The corrected image keeps wrong11's SOP instance UID, series and study; only the patient and
    // modality change.
    testsupport::TestImage corrected = Instance("1", 1);
    corrected.patientID = "NEW1";
    corrected.patientName = "Right^Patient";
    WriteWithModality(server.File("corrected.dcm"), corrected, "MR");
    ASSERT_TRUE(server.Start()) << server.Output();

    server.Store(wrong);
    // All three must be in the table before the deletion, or the test would prove nothing.
    ASSERT_EQ(server.Query("SELECT COUNT(*) FROM DICOM_FILES"), std::vector<std::string>{"3"}) << server.Output();
    // Taken away by hand, on the client's own connection.
    server.Query(std::string("DELETE FROM DICOM_FILES WHERE study_instance_uid = '") + kStudy + "'");
    // Right after the deletion, nothing answers for the study.
    EXPECT_TRUE(Find(server, {"QueryRetrieveLevel=STUDY", std::string("StudyInstanceUID=") + kStudy}).empty());
    server.Store({server.File("corrected.dcm")});

    const std::string expected = std::string("QueryRetrieveLevel=STUDY\nRetrieveAETitle=CORVANE\n"
                                             "ModalitiesInStudy=MR\nPatientName=Right^Patient\nPatientID=NEW1\n"
                                             "StudyInstanceUID=") +
                                 kStudy + "\nNumberOfStudyRelatedSeries=1\nNumberOfStudyRelatedInstances=1\n";
    // Each matching key must find the one study with exactly the expected lines: MR only, NEW1,
    // and counts of 1 series and 1 instance.
    for (const char* key : {"PatientID=NEW1", "ModalitiesInStudy=MR", "PatientName=Right*"}) {
        const std::vector<std::string> found =
            Find(server, {"QueryRetrieveLevel=STUDY", "StudyInstanceUID", "PatientName", "PatientID",
                          "ModalitiesInStudy", "NumberOfStudyRelatedSeries", "NumberOfStudyRelatedInstances", key});
        ASSERT_EQ(1u, found.size()) << key << "\n" << server.Output();
        EXPECT_EQ(found[0], expected) << key;
    }
    // No old patient ID, modality or name may still find the study.
    for (const char* key : {"PatientID=OLD1", "ModalitiesInStudy=CT", "PatientName=Wrong*"})
        EXPECT_TRUE(Find(server, {"QueryRetrieveLevel=STUDY", "StudyInstanceUID", key}).empty()) << key;
    // At series level, only the corrected series answers, with MR and NEW1.
    const std::vector<std::string> series = Find(
        server, {"QueryRetrieveLevel=SERIES", std::string("StudyInstanceUID=") + kStudy, "SeriesInstanceUID",
                 "Modality", "PatientID"});
    ASSERT_EQ(1u, series.size());
    EXPECT_NE(series[0].find("Modality=MR\n"), std::string::npos) << series[0];
    EXPECT_NE(series[0].find("PatientID=NEW1\n"), std::string::npos) << series[0];
}

}  // namespace
