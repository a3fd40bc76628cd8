#include "plugin/settings/configuration_values.h"

#include "plugin/dal/integer_text.h"
#include "plugin/dal/open_database.h"

SqlStatement ConfigurationStatement(const std::string& key, int confId)
{
    SqlStatement sql;
    sql.Sql("select confvalue from configuration_VIEW where confkey = ").Text(key);
    if (confId > 0)
        sql.Sql(" AND conf_id = ").Integer(confId);
    return sql;
}

SqlStatement LongConfigurationStatement(const std::string& key, int confId)
{
    SqlStatement sql;
    sql.Sql("SELECT confvalue from Configuration_view where confkey=").Text(key);
    if (confId > 0)
        sql.Sql(" and conf_id=").Integer(confId);
    return sql;
}

SqlStatement StorageRootStatement(int confId)
{
    SqlStatement sql;
    sql.Sql("SELECT S.local_path FROM STORAGE_ROOTS S ")
        .Sql(" INNER JOIN Configuration_view C ")
        .Sql(" on S.root_dir_id = C.confvalue ")
        .Sql(" where C.confkey=")
        .Text("storage_root_id");
    if (confId > 0)
        sql.Sql(" AND C.conf_id = ").Integer(confId);
    return sql;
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

bool IsDicomLogEnabled() { return GetRequiredConfigValue("dicom_log") == "1"; }

bool GetCheckAETitles() { return LenientInt(GetConfigValue("check_ae_titles")) > 0; }

uint16_t GetConfiguredPort() { return static_cast<uint16_t>(LenientInt(GetRequiredConfigValue("port"))); }

int ExecuteSql(const SqlStatement& sql) { return Database().Execute(sql); }
