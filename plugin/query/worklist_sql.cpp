#include "plugin/query/worklist_sql.h"

#include <cstring>

#include "plugin/dal/sql_statement.h"
#include "plugin/query/field_literal.h"
#include "plugin/query/key_text.h"
#include "plugin/query/text_match.h"
#include "server/plugin_api/field.h"
#include "server/plugin_api/query_definition.h"

namespace {

const char* const kWorklistParameters[] = {
    "AccessionNumber",    "PatientName",         "PatientID",
    "PatientBirthDate",   "PatientSex",          "StudyInstanceUID",
    "RequestingPhysician", "RequestedProcedureDescription", "RequestedProcedureID",
    "RequestedProcedurePriority"};
const size_t kWorklistParameterCount = sizeof kWorklistParameters / sizeof kWorklistParameters[0];

// The last valued key of exactly this name (letter case counts); null when there is none.
IField* LastValuedKey(IQueryDefinition* query, const char* name)
{
    IField* found = nullptr;
    for (query->MoveFirst(); !query->IsEnd(); query->MoveNext()) {
        IField* key = query->Current();
        if (HasValue(key) && key->Name() && std::strcmp(key->Name(), name) == 0)
            found = key;
    }
    return found;
}

void BeginCall(SqlStatement& sql, const char* procedure, const std::string& callingAE, bool callForm)
{
    sql.Sql(callForm ? "CALL " : "exec ").Sql(procedure).Sql(callForm ? "(" : " ").Text(callingAE);
}

// Our own procedures (the call form) match a text key as a like pattern with escape '!', so that only
// DICOM's wildcards are wildcards; a site's exec procedures get the literal as it always was.
bool AppendKey(SqlStatement& sql, IValueFromatter& formatter, IField* key, bool callForm)
{
    if (callForm && key && key->Type() == FieldString && HasValue(key)) {
        sql.Text(EscapedLikePattern(KeyText(key), Wildcards::StarAndQuestionMark));
        return true;
    }
    return AppendFieldLiteral(sql, formatter, key);
}

void EndCall(SqlStatement& sql, bool callForm)
{
    if (callForm)
        sql.Sql(")");
}

}  // namespace

void BuildWorklistSql(IValueFromatter& formatter, SqlStatement& sql, const std::string& callingAE,
                      IQueryDefinition* query, bool callForm)
{
    BeginCall(sql, "getModalityWorklistResponse", callingAE, callForm);
    for (size_t i = 0; i < kWorklistParameterCount; ++i) {
        sql.Sql(",");
        // A key without a literal of its own (a sequence, a raw value) leaves the empty text.
        if (!AppendKey(sql, formatter, LastValuedKey(query, kWorklistParameters[i]), callForm))
            sql.Text("");
    }
    EndCall(sql, callForm);
}

void BuildSchedProcStepSql(IValueFromatter& formatter, SqlStatement& sql, const std::string& callingAE,
                           IQueryDefinition* query, int parentId, bool callForm)
{
    BeginCall(sql, "getMwlSchedProcStep", callingAE, callForm);
    sql.Sql(",").Integer(parentId).Sql(",");
    if (!AppendKey(sql, formatter, LastValuedKey(query, "Modality"), callForm))
        sql.Sql("null");
    EndCall(sql, callForm);
}
