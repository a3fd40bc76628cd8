/*
 * Builds and runs the select behind a C-MOVE file list. BuildMoveFileSql first reads the columns
 * of the level's view, so only keys that are view columns become conditions. GetMoveFileList then
 * hands the finished statement to the DAL, which fills the list. Text, date and time keys go
 * through the shared pattern matcher; other kinds are compared with like.
 */
#include "plugin/retrieve/move_file_list.h"

#include "plugin/query/field_literal.h"
#include "plugin/query/key_text.h"
#include "plugin/query/text_match.h"
#include "plugin/query/view_columns.h"
#include "server/plugin_api/field.h"

namespace {

// Keys whose value the move statement doesn't read; they are compared with a fixed text.
bool ComparedWithNothing(int type)
{
    return type == FieldRaw || type == FieldSubQuery || type == FieldTimestamp;
}

}  // namespace

bool BuildMoveFileSql(DAL& dal, const std::string& queryLevel, IQueryDefinition* query, IValueFromatter& formatter,
                      SqlStatement& sql)
{
    const std::string view = "CMOVE_" + queryLevel + "_VIEW";
    const ColumnNameSet columns = ReadViewColumns(dal, view);
    // No columns are taken to mean there is no view, and the caller then runs nothing.
    if (columns.empty())
        return false;

    sql.Sql("select file_path, SOPClassUID, SOPInstanceUID, TransferSyntaxUID from ").Name(view).Sql(" ");
    bool first = true;
    for (query->MoveFirst(); !query->IsEnd(); query->MoveNext()) {
        IField* key = query->Current();
        if (!HasValue(key) || !key->Name() || !columns.count(key->Name()))
            continue;
        // The first condition opens the where clause and later ones join with and, so a query
        // without usable keys selects the whole view.
        sql.Sql(first ? "where " : " and ");
        first = false;
        const int type = key->Type();
        if (type == FieldString || type == FieldDate || type == FieldTime) {
            AppendTextMatch(sql, dal.Dialect(), key->Name(), KeyText(key), Wildcards::StarOnly, true);
            continue;
        }
        sql.Name(key->Name()).Sql(" like ");
        if (ComparedWithNothing(type) || !AppendFieldLiteral(sql, formatter, key))
            sql.Sql("'nothing'");
    }
    return true;
}

void GetMoveFileList(DAL& dal, const std::string& queryLevel, IQueryDefinition* query, IValueFromatter& formatter,
                     std::list<MoveFileRecord>& files)
{
    files.clear();
    SqlStatement sql;
    if (query && BuildMoveFileSql(dal, queryLevel, query, formatter, sql))
        dal.GetMoveFileRecords(sql, files);
}
