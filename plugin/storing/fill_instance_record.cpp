/*
 * Copies a stored data set's identifying attributes into an InstanceRecord. One DatasetText
 * converts every text and site value with the data set's character set, and dates go through the
 * SQL date helpers. The transfer syntax comes from how the file was read. With the site option,
 * custom1 is filled only for the comprehensive report class, and custom2 is filled too; both are
 * read by tag path.
 */
#include "plugin/storing/fill_instance_record.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include "plugin/query/tag_path.h"
#include "plugin/storing/dataset_text.h"
#include "plugin/storing/sql_date_time.h"
#include "toolkit/values/person_name.h"

namespace {

const char kPersonNameDelimiters[] = "\\^=";
const char kComprehensiveReportClass[] = "1.2.840.10008.5.1.4.1.1.88.33";

std::string SiteValue(DcmDataset& dataset, DatasetText& text, const char* path)
{
    std::string value;
    GetValueAtTagPath(&dataset, path, value);
    // Empty delimiters convert the whole value as one part, backslashes included.
    return text.ToUtf8(value, path, "");
}

}  // namespace

void FillInstanceRecord(InstanceRecord& record, DcmDataset& dataset, bool siteOption)
{
    DatasetText text(dataset);
    // "Doe^Jane^^^" is the name "Doe^Jane": the row holds the shorter, which keys are matched as.
    record.patientName = WithoutTrailingEmptyComponents(text.Value(DCM_PatientName, kPersonNameDelimiters));
    record.patientID = text.Value(DCM_PatientID);
    record.patientBirthDate = DateElementToSql(DCM_PatientBirthDate, dataset);
    record.patientSex = text.Value(DCM_PatientSex);
    record.studyInstanceUID = text.Value(DCM_StudyInstanceUID);
    record.studyID = text.Value(DCM_StudyID);
    record.studyDateTime = DateTimeElementsToSql(DCM_StudyDate, DCM_StudyTime, dataset);
    record.accessionNumber = text.Value(DCM_AccessionNumber);
    record.modality = text.Value(DCM_Modality);
    record.seriesNumber = text.Value(DCM_SeriesNumber);
    record.seriesInstanceUID = text.Value(DCM_SeriesInstanceUID);
    record.instanceNumber = text.Value(DCM_InstanceNumber);
    record.sopInstanceUID = text.Value(DCM_SOPInstanceUID);
    record.sopClassUID = text.Value(DCM_SOPClassUID);
    // This is the syntax the data set was read in, which is the encoding of the file itself.
    record.transferSyntaxUID = DcmXfer(dataset.getOriginalXfer()).getXferID();
    if (!siteOption)
        return;
    if (record.sopClassUID == kComprehensiveReportClass) {
        record.custom1 = SiteValue(dataset, text, "(7FE1,1010)");
        // A report without the first private value falls back to the second tag.
        if (record.custom1.empty())
            record.custom1 = SiteValue(dataset, text, "(6005,1010)");
    }
    const std::string first = SiteValue(dataset, text, "(7FE1,1001)[0].(7FE1,1073)[0].(7FE1,1075)[7].(7FE1,1057)");
    const std::string second = SiteValue(dataset, text, "(7FE1,1001)[0].(7FE1,1073)[1].(7FE1,1075)[7].(7FE1,1057)");
    // The second item's value wins when it is present; otherwise the first item's value is used,
    // and it may be empty.
    record.custom2 = second.empty() ? first : second;
}
