#pragma once

#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcitem.h>

class DatasetText;

// One scheduled step a performed step reports (an item of the Scheduled Step Attributes Sequence),
// as its MPPS_SPS row holds it. Texts are UTF-8; an attribute the item lacks stays empty.
struct MppsSpsItem {
    std::string studyInstanceUID;
    std::string accessionNumber;
    std::string requestedProcedureID;
    std::string requestedProcedureDescription;
    std::string spsID;
    std::string spsDescription;
};

// The item's own attributes; `text` converts them with the character set of the data set holding it.
MppsSpsItem FillMppsSpsItem(DcmItem* item, DatasetText& text);
