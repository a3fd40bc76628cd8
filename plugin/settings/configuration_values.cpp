/*
 * Builds the select statements behind each setting and runs them on the shared database instance.
 * KeyStatement places the key after a select that ends at its comparison, and adds the
 * configuration-set restriction only for a positive set id. The read functions pass conf_id() and
 * choose among the DAL's required, optional and long-string getters, which decide what an absent
 * key gives. Typed helpers then turn the returned text into flags and numbers.
 */
#include "plugin/settings/configuration_values.h"

#include "plugin/dal/integer_text.h"
#include "plugin/dal/open_database.h"

namespace {

// The select up to the key, the key as a value, then the set restriction when there is a set.
SqlStatement KeyStatement(const char* select, const std::string& key, const char* restriction, int confId)
{
    SqlStatement sql;
    sql.Sql(select).Text(key);
    // A set id of 0 or below leaves the restriction out, so the select matches the key in every
    // set.
    if (confId > 0)
        sql.Sql(restriction).Integer(confId);
    return sql;
}

}  // namespace

SqlStatement ConfigurationStatement(const std::string& key, int confId)
{
    return KeyStatement("select confvalue from configuration_VIEW where confkey = ", key, " AND conf_id = ", confId);
}

SqlStatement LongConfigurationStatement(const std::string& key, int confId)
{
    return KeyStatement("SELECT confvalue from Configuration_view where confkey=", key, " and conf_id=", confId);
}

SqlStatement StorageRootStatement(int confId)
{
    return KeyStatement("SELECT S.local_path FROM STORAGE_ROOTS S "
                        " INNER JOIN Configuration_view C "
                        " on S.root_dir_id = C.confvalue "
                        " where C.confkey=",
                        "storage_root_id", " AND C.conf_id = ", confId);
}

std::string GetRequiredConfigValue(const std::string& key)
{
    DAL& db = Database();
    return db.GetRequiredString(ConfigurationStatement(key, conf_id()));
}

std::string GetConfigValue(const std::string& key)
{
    DAL& db = Database();
    return db.GetString(ConfigurationStatement(key, conf_id()));
}

std::string GetLongConfigValue(const std::string& key)
{
    DAL& db = Database();
    return db.GetRequiredLongString(LongConfigurationStatement(key, conf_id()));
}

std::string GetStorageRootPath()
{
    DAL& db = Database();
    return db.GetString(StorageRootStatement(conf_id()));
}

std::string GetConfiguredAETitle() { return GetRequiredConfigValue("ae_title"); }

// Only the exact text "1" turns the log on; any other value, such as "yes", reads as off.
bool IsDicomLogEnabled() { return GetRequiredConfigValue("dicom_log") == "1"; }

bool IsDicomLogEnabled(DAL& dal, int confId)
{
    return dal.GetRequiredString(ConfigurationStatement("dicom_log", confId)) == "1";
}

bool GetCheckAETitles() { return LenientInt(GetConfigValue("check_ae_titles")) > 0; }

uint16_t GetConfiguredPort() { return static_cast<uint16_t>(LenientInt(GetRequiredConfigValue("port"))); }

int ExecuteSql(const SqlStatement& sql) { return Database().Execute(sql); }
