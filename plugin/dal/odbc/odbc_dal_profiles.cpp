/*
 * Loads the association configuration from two tables, each read through Run. The transfer-syntax
 * groups come first, because each profile row names a group. Then each profile row becomes a
 * presentation context, and each distinct profile name is registered once. An empty group or
 * profile table logs a notice and stops there. profilesLoaded_ becomes true only after every step
 * has finished, so a DbError or an empty table leaves it false.
 */
#include <set>
#include <string>

#include "plugin/dal/odbc/db_error.h"
#include "plugin/dal/odbc/odbc_dal.h"
#include "toolkit/log/logger.h"

namespace {

const char kTransferSyntaxGroups[] =
    "SELECT ts_group, ts_order, ts_uid from TRANSFER_SYNTAX_GROUP order by ts_group, ts_order, ts_uid";
const char kProfiles[] = "SELECT id, profile_name, sop_class_uid, ts_group from DCM_PROFILES order by profile_name, id";

}  // namespace

// Rows the DICOM library refuses (a profile row naming an unknown transfer-syntax group) are left out
// without a word.
void ODBC_DAL::LoadProfiles()
{
    // Cleared before anything runs, so a throw part-way through leaves the profiles marked as not
    // loaded.
    profilesLoaded_ = false;
    bool groups = false;
    Run(SqlStatement(kTransferSyntaxGroups), "error in performing sql command:", [&](odbc::Statement& statement) {
        odbc::HRESULT code = statement.Fetch();
        if (odbc::Failed(code))
            throw DbError(code, std::string("error in performing sql command:") + kTransferSyntaxGroups,
                          statement.LastDiagnostics());
        // An empty table leaves `groups` false, so the profile query below never runs.
        if (code == odbc::DB_S_ENDOFROWSET)
            return;
        // A failed fetch after the first row ends the loop and keeps the groups already added.
        groups = true;
        do {
            std::string group, order, uid;
            statement.ReadText(1, group);
            statement.ReadText(2, order);
            statement.ReadText(3, uid);
            configuration_.addTransferSyntax(group.c_str(), uid.c_str());
            code = statement.Fetch();
        } while (code != odbc::DB_S_ENDOFROWSET && !odbc::Failed(code));
    });
    if (!groups) {
        TK_LOG_INFO("No Transfer Syntax Groups found in DB. Profile based association configuration is disabled.");
        return;
    }

    // A sorted set, so a profile name that appears on several rows (one per SOP class) is
    // registered once.
    std::set<std::string> names;
    Run(SqlStatement(kProfiles), "error in performing sql command:", [&](odbc::Statement& statement) {
        odbc::HRESULT code = statement.Fetch();
        if (odbc::Failed(code))
            throw DbError(code, std::string("error in performing sql command:") + kProfiles,
                          statement.LastDiagnostics());
        if (code == odbc::DB_S_ENDOFROWSET)
            return;
        do {
            std::string id, name, sopClass, group;
            statement.ReadText(1, id);
            statement.ReadText(2, name);
            statement.ReadText(3, sopClass);
            statement.ReadText(4, group);
            configuration_.addPresentationContext(name.c_str(), sopClass.c_str(), group.c_str());
            names.insert(name);
            code = statement.Fetch();
        } while (code != odbc::DB_S_ENDOFROWSET && !odbc::Failed(code));
    });
    if (names.empty()) {
        TK_LOG_INFO("No DCM Profiles found in DB. Profile based association configuration is disabled.");
        return;
    }
    // Each profile uses the presentation-context list of the same name, with no role-selection or
    // extended-negotiation list.
    for (const std::string& name : names)
        configuration_.addProfile(name.c_str(), name.c_str(), nullptr, nullptr);
    profilesLoaded_ = true;
}
