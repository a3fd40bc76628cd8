/*
 * Builds and runs the SQL for MPPS and MPPS_SPS rows. InsertMpps replaces an instance's row and
 * its steps inside one transaction, while UpdateMpps changes only the columns an N-SET carries.
 * Each statement finds its row by sop_instance_uid through WhereInstance. Each runner sits inside
 * RunRetryingConflicts, so its lambda may run more than once and reassigns its result on every
 * run.
 */
#include "plugin/mpps/mpps_statements.h"

#include <memory>

#include "plugin/dal/conflict_backoff.h"
#include "plugin/dal/open_database.h"

namespace {

// The row filter shared by the select, delete and update statements, with the UID quoted.
SqlStatement& WhereInstance(SqlStatement& sql, const MppsRecord& record)
{
    return sql.Sql(" where sop_instance_uid = ").Quoted(record.sopInstanceUID);
}

}  // namespace

SqlStatement ReplacedMppsPathStatement(const MppsRecord& record)
{
    SqlStatement sql("select rel_path from MPPS");
    return WhereInstance(sql, record);
}

SqlStatement DeleteMppsStatement(const MppsRecord& record)
{
    SqlStatement sql("delete from MPPS");
    return WhereInstance(sql, record);
}

SqlStatement InsertMppsStatement(const MppsRecord& r)
{
    // 17 columns; the values appended below must follow exactly this order.
    SqlStatement sql("insert into MPPS ( sop_instance_uid, patient_name, patient_id, patient_sex, patient_birth_date,"
                     " pps_id, performed_station_ae_title, performed_station_name, performed_location,"
                     " pps_start_datetime, pps_status, pps_desc, performed_procedure_type_desc, pps_end_datetime,"
                     " modality, study_id, rel_path) values (");
    sql.Quoted(r.sopInstanceUID).Sql(",").Quoted(r.patientName).Sql(",").Quoted(r.patientID).Sql(",");
    sql.Quoted(r.patientSex).Sql(",").Quoted(r.patientBirthDate).Sql(",").Quoted(r.stepID).Sql(",");
    sql.Quoted(r.stationAETitle).Sql(",").Quoted(r.stationName).Sql(",").Quoted(r.location).Sql(",");
    sql.Quoted(r.stepStart).Sql(",").Quoted(r.status).Sql(",").Quoted(r.description).Sql(",");
    sql.Quoted(r.typeDescription).Sql(",").Quoted(r.stepEnd).Sql(",").Quoted(r.modality).Sql(",");
    sql.Quoted(r.studyID).Sql(",").Quoted(r.relPath);
    return sql.Sql(")");
}

SqlStatement MppsIdStatement(const MppsRecord& record)
{
    SqlStatement sql("select id from MPPS");
    return WhereInstance(sql, record);
}

SqlStatement MppsStatusStatement(const MppsRecord& record)
{
    SqlStatement sql("select pps_status from MPPS");
    return WhereInstance(sql, record);
}

SqlStatement InsertMppsSpsStatement(int mppsId, const MppsSpsItem& item)
{
    SqlStatement sql("insert into MPPS_SPS ( mpps_id, study_instance_uid, accession_number, requested_procedure_id,"
                     " requested_procedure_desc, sps_id, sps_desc) values (");
    sql.Integer(mppsId).Sql(",").Quoted(item.studyInstanceUID).Sql(",").Quoted(item.accessionNumber).Sql(",");
    sql.Quoted(item.requestedProcedureID).Sql(",").Quoted(item.requestedProcedureDescription).Sql(",");
    sql.Quoted(item.spsID).Sql(",").Quoted(item.spsDescription);
    return sql.Sql(")");
}

SqlStatement UpdateMppsStatement(const MppsRecord& r)
{
    // Only what the N-SET carries; the path always names its file.
    SqlStatement sql("update MPPS set  ");
    const char* separator = "";
    // Each carried attribute appends "column = value", and the separator becomes a comma after the
    // first one. With status and end carried this reads "pps_status = ..., pps_end_datetime = ...,
    // rel_path = ...". rel_path always comes last, so the set list is never empty.
    const auto set = [&](bool carried, const char* column, const std::string& value) {
        if (!carried)
            return;
        sql.Sql(separator).Sql(column).Sql(" = ").Quoted(value);
        separator = ", ";
    };
    set(r.carried.status, "pps_status", r.status);
    set(r.carried.description, "pps_desc", r.description);
    set(r.carried.typeDescription, "performed_procedure_type_desc", r.typeDescription);
    set(r.carried.end, "pps_end_datetime", r.stepEnd);
    set(true, "rel_path", r.relPath);
    return WhereInstance(sql, r);
}

std::string InsertMpps(MppsRecord& record)
{
    DAL& dal = Database();
    std::string replaced;
    // After a conflict the lambda runs again, and replaced is recomputed each time, so only the
    // answer of the attempt that committed is returned.
    RunRetryingConflicts("The MPPS instance " + record.sopInstanceUID + " could not be recorded", [&] {
        // The earlier row goes only with the new row and all of its steps in place.
        std::unique_ptr<DalTransaction> transaction = dal.BeginTransaction();
        // The path is read before the delete, because the deleted row's path is what the caller
        // gets back.
        replaced = dal.GetString(ReplacedMppsPathStatement(record));
        // No deleted row means nothing was replaced, so any path read is dropped.
        if (dal.Execute(DeleteMppsStatement(record)) < 1)
            replaced.clear();
        dal.Execute(InsertMppsStatement(record));
        // The new row's id is looked up again by UID, since each step row is linked to it.
        const int id = dal.GetInt(MppsIdStatement(record));
        // Steps are inserted in list order, which is the order of the sequence items.
        for (const MppsSpsItem& item : record.scheduledSteps)
            InsertMppsSps(id, item);
        // Commit runs only after the row and all of its steps are in; an exception before this
        // point leaves the transaction uncommitted.
        transaction->Commit();
    });
    return replaced;
}

void InsertMppsSps(int mppsId, const MppsSpsItem& item)
{
    Database().Execute(InsertMppsSpsStatement(mppsId, item));
}

int UpdateMpps(MppsRecord& record)
{
    DAL& dal = Database();
    int changed = 0;
    // In a transaction of its own, so that a lock wait that timed out is a conflict to run again.
    RunRetryingConflicts("The MPPS instance " + record.sopInstanceUID + " could not be updated", [&] {
        std::unique_ptr<DalTransaction> transaction = dal.BeginTransaction();
        // The count of rows changed is 0 when no row has this UID.
        changed = dal.Execute(UpdateMppsStatement(record));
        transaction->Commit();
    });
    return changed;
}
