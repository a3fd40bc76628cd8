#pragma once

#include <list>
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcitem.h>

#include "plugin/mpps/mpps_sps_item.h"

// One performed procedure step as its MPPS row holds it. Texts are UTF-8 and empty when the data set
// lacks the attribute; the three dates hold the database form ("YYYY-MM-DD", "YYYY-MM-DD hh:mm:ss.fff"),
// empty for NULL. Only top-level attributes are read.
class MppsRecord {
public:
    explicit MppsRecord(const std::string& sopInstanceUID) : sopInstanceUID(sopInstanceUID) {}

    // Every field of an N-CREATE, with one scheduled step per item, in item order.
    void FillFromCreate(DcmItem* dataset);
    // The four fields an N-SET refreshes: status, both descriptions and the end.
    void UpdateFromSet(DcmItem* dataset);

    std::string sopInstanceUID;
    std::string patientName;
    std::string patientID;
    std::string patientSex;
    std::string patientBirthDate;
    std::string stepID;
    std::string stationAETitle;
    std::string stationName;
    std::string location;
    std::string stepStart;
    std::string status;
    std::string description;
    std::string typeDescription;
    std::string stepEnd;
    std::string modality;
    std::string studyID;
    std::list<MppsSpsItem> scheduledSteps;
    std::string relPath;  // below the storage folder, "/" separated
};
