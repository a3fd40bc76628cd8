/*
 * Looks up association profiles in the database: first the profile assigned to a calling and
 * called AE title pair, then that profile's SOP class and transfer syntax pairs.
 */
#include "plugin/profiles/association_profiles.h"

#include "plugin/dal/open_database.h"

std::string GetProfileName(const char* callingAE, const char* calledAE)
{
    SqlStatement sql("SELECT DISTINCT PROFILE_NAME FROM PCONTEXTS_BY_AETITLE WHERE CALLING_AETITLE = ");
    // A null AE title is compared as empty text, so it matches only rows whose title is empty.
    sql.Text(callingAE ? callingAE : "").Sql(" AND CALLED_AETITLE = ").Text(calledAE ? calledAE : "");
    return Database().GetString(sql);
}

void GetProfileContextList(const char* profileName, ProfileContextList& contexts)
{
    SqlStatement sql("SELECT SOP_CLASS_UID, TS_UID FROM DCM_PROFILES_VIEW WHERE PROFILE_NAME = ");
    sql.Text(profileName ? profileName : "");
    Database().GetProfileContexts(sql, contexts);
}
