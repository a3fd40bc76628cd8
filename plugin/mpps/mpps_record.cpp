/*
 * Reads the top-level attributes of an MPPS data set into an MppsRecord. An N-CREATE fills every
 * field, plus one scheduled step per sequence item. An N-SET overwrites only the four changeable
 * fields and notes which of them the message holds, so that the update statement leaves the rest
 * of the row alone.
 */
#include "plugin/mpps/mpps_record.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include "plugin/mpps/calendar_date.h"
#include "plugin/storing/dataset_text.h"
#include "plugin/storing/sql_date_time.h"

namespace {

// The three PN separators (between values, components and component groups), handed to the text
// reader for patient names.
const char kPersonNameDelimiters[] = "\\^=";

// Joins the end date and time into the database form, empty when that is no calendar date. Create
// and set both use it, so the end is stored the same way on both paths.
std::string StepEnd(DcmItem& dataset)
{
    return CalendarDateOrNull(
        DateTimeElementsToSql(DCM_PerformedProcedureStepEndDate, DCM_PerformedProcedureStepEndTime, dataset));
}

}  // namespace

void MppsRecord::FillFromCreate(DcmItem* dataset)
{
    // A null data set leaves the record exactly as it was constructed.
    if (!dataset)
        return;
    DatasetText text(*dataset);
    patientName = text.Value(DCM_PatientName, kPersonNameDelimiters);
    patientID = text.Value(DCM_PatientID);
    patientSex = text.Value(DCM_PatientSex);
    patientBirthDate = CalendarDateOrNull(DateElementToSql(DCM_PatientBirthDate, *dataset));
    stepID = text.Value(DCM_PerformedProcedureStepID);
    stationAETitle = text.Value(DCM_PerformedStationAETitle);
    stationName = text.Value(DCM_PerformedStationName);
    location = text.Value(DCM_PerformedLocation);
    stepStart = CalendarDateOrNull(
        DateTimeElementsToSql(DCM_PerformedProcedureStepStartDate, DCM_PerformedProcedureStepStartTime, *dataset));
    status = text.Value(DCM_PerformedProcedureStepStatus);
    description = text.Value(DCM_PerformedProcedureStepDescription);
    typeDescription = text.Value(DCM_PerformedProcedureTypeDescription);
    stepEnd = StepEnd(*dataset);
    modality = text.Value(DCM_Modality);
    studyID = text.Value(DCM_StudyID);

    DcmSequenceOfItems* steps = nullptr;
    // With no sequence, or an unreadable one, scheduledSteps stays empty and the record is still
    // recorded without step rows.
    if (dataset->findAndGetSequence(DCM_ScheduledStepAttributesSequence, steps, OFFalse).bad() || !steps)
        return;
    // Every item is converted with the top-level DatasetText, and so with the character set of the
    // whole data set.
    for (unsigned long i = 0; i < steps->card(); ++i)
        scheduledSteps.push_back(FillMppsSpsItem(steps->getItem(i), text));
}

void MppsRecord::UpdateFromSet(DcmItem* dataset)
{
    if (!dataset)
        return;
    DatasetText text(*dataset);
    // These fields are overwritten even when the attribute is absent, which leaves them empty; the
    // carried flags set below decide which of them reach the row.
    status = text.Value(DCM_PerformedProcedureStepStatus);
    description = text.Value(DCM_PerformedProcedureStepDescription);
    typeDescription = text.Value(DCM_PerformedProcedureTypeDescription);
    stepEnd = StepEnd(*dataset);
    carried.status = dataset->tagExists(DCM_PerformedProcedureStepStatus, OFFalse);
    carried.description = dataset->tagExists(DCM_PerformedProcedureStepDescription, OFFalse);
    carried.typeDescription = dataset->tagExists(DCM_PerformedProcedureTypeDescription, OFFalse);
    // Only the end date decides this: an end time sent without its date leaves the column as it
    // was.
    carried.end = dataset->tagExists(DCM_PerformedProcedureStepEndDate, OFFalse);
}
