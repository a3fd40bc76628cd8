/*
 * Builds the call of the getDicomStorageLocation procedure from an instance's record, has the
 * database run it, and checks the paths the procedure may answer with. StorageLocationStatement
 * picks one of two builders by the family flag. Both builders append the record's values in one
 * fixed order through SqlStatement's Text and Quoted pieces. GetDicomStorageLocation takes that
 * flag from the open database, so the statement's dialect matches the connection that runs it, and
 * the DAL fills the StorageLocation.
 */
#include "plugin/storing/storage_location_call.h"

#include "plugin/dal/open_database.h"

namespace {

SqlStatement TransactSqlBatch(const InstanceRecord& r)
{
    SqlStatement sql("DECLARE @aeTitle NVARCHAR (128)\n"
                     " DECLARE @accessionNumber NVARCHAR (128)\n"
                     " DECLARE @MrN NVARCHAR (128)\n"
                     " DECLARE @patientName NVARCHAR(128)\n"
                     " DECLARE @patientSex NVARCHAR(128)\n"
                     " DECLARE @patientBirthdate DATETIME\n"
                     " DECLARE @StudyDate DATETIME\n"
                     " DECLARE @studyUID NVARCHAR(128)\n"
                     " DECLARE @seriesUID NVARCHAR(128)\n"
                     " DECLARE @imageID BIGINT\n"
                     " DECLARE @filepath NVARCHAR(512)\n"
                     " DECLARE @Status INT\n"
                     " SET @aeTitle = ");
    // The SETs follow the exec's parameter order; the patient name and both date values go through
    // Quoted, every other value through Text.
    sql.Text(r.sourceAETitle).Sql("\n SET @accessionNumber = ").Text(r.accessionNumber);
    sql.Sql("\n SET @MrN = ").Text(r.patientID).Sql("\n SET @patientName = ").Quoted(r.patientName);
    sql.Sql("\n SET @patientSex = ").Text(r.patientSex);
    sql.Sql("\n SET @patientBirthdate = ").Quoted(r.patientBirthDate);
    sql.Sql("\n SET @StudyDate = ").Quoted(r.studyDateTime);
    sql.Sql("\n SET @studyUID = ").Text(r.studyInstanceUID).Sql("\n SET @seriesUID = ").Text(r.seriesInstanceUID);
    // The @imageID, @filepath and @Status variables are local to this batch, so the select that
    // reads them back must stay in the same batch.
    sql.Sql("\nexec getDicomStorageLocation  @aeTitle, @accessionNumber, @MrN, @patientName, @patientSex, "
            "@patientBirthdate, @StudyDate, @studyUID, @seriesUID, @imageID OUT, @filepath OUT, @Status OUT\n"
            " select @imageID as imageId, @filepath as filePath, @Status as Status");
    return sql;
}

// The same values in the same order. The OUT parameters come back with the call itself, as one row
// in the order of the batch's select: one round trip, where session variables and a select of them
// took two. The log shows the call as the session-variable form it stands for.
SqlStatement MySqlCall(const InstanceRecord& r)
{
    SqlStatement sql("CALL getDicomStorageLocation(");
    sql.Text(r.sourceAETitle).Sql(", ").Text(r.accessionNumber).Sql(", ").Text(r.patientID).Sql(", ");
    sql.Quoted(r.patientName).Sql(", ").Text(r.patientSex).Sql(", ").Quoted(r.patientBirthDate).Sql(", ");
    sql.Quoted(r.studyDateTime).Sql(", ").Text(r.studyInstanceUID).Sql(", ").Text(r.seriesInstanceUID);
    sql.Sql(", ").Output("@imageID").Sql(", ").Output("@filepath").Sql(", ").Output("@Status").Sql(")");
    sql.Shown(";\nselect @imageID as imageId, @filepath as filePath, @Status as Status");
    return sql;
}

}  // namespace

SqlStatement StorageLocationStatement(const InstanceRecord& record, bool mySqlFamily)
{
    // Only the flag picks the dialect; nothing in the record affects the choice.
    return mySqlFamily ? MySqlCall(record) : TransactSqlBatch(record);
}

void GetDicomStorageLocation(StorageLocation& location, const InstanceRecord& record)
{
    DAL& dal = Database();
    dal.GetStorageLocation(location, StorageLocationStatement(record, dal.IsMySqlFamily()));
}

bool IsAcceptableStoragePath(const std::string& path)
{
    // An empty or relative path is refused before any segment is examined.
    if (path.empty() || path[0] != '/')
        return false;
    // Walks each slash-separated segment; the <= bound also visits the empty segment after a
    // trailing slash. For "/a/../b" the segments are "", "a", then ".." at start 3, which returns
    // false.
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        // Only a whole segment equal to ".." is refused: "..x", "x.." and "." all pass.
        if (path.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}
