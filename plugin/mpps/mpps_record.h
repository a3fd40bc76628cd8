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
    // The four fields an N-SET may change (status, both descriptions and the end), and which of them it
    // carries: only those change the row.
    void UpdateFromSet(DcmItem* dataset);

    // What an N-SET carries. An attribute carried empty empties its column; one left out leaves it. The
    // end is carried with its date: a time alone names no moment.
    struct SetAttributes {
        bool status = false;
        bool description = false;
        bool typeDescription = false;
        bool end = false;
    };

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
    SetAttributes carried;
};
