#pragma once

#include <cstdint>
#include <string>

// The values of one received instance as its DICOM_FILES row holds them. Texts are UTF-8; an attribute
// the data set lacks stays empty. The two date fields hold the database form of their value
// ("YYYY-MM-DD", "YYYY-MM-DD hh:mm:ss.fff"), empty for NULL.
struct InstanceRecord {
    std::string patientName;
    std::string patientID;
    std::string patientBirthDate;
    std::string patientSex;
    std::string studyInstanceUID;
    std::string studyID;
    std::string studyDateTime;
    std::string accessionNumber;
    std::string modality;
    std::string seriesNumber;
    std::string seriesInstanceUID;
    std::string instanceNumber;
    std::string sopInstanceUID;
    std::string sopClassUID;
    std::string transferSyntaxUID;
    std::string sourceAETitle;
    std::string relPath;  // the final path the storage-location procedure gave
    std::string custom1;  // site values, with the "kbz" site option only
    std::string custom2;
    int32_t imageId = 0;
};
