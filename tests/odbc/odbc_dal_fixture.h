#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plugin/dal/odbc/db_error.h"
#include "plugin/dal/odbc/odbc_dal.h"
#include "private_mariadb.h"

// A scratch database with the profile tables the back end reads when it opens, and the event-104
// messages the back end reports while the test runs.
class OdbcDalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDbErrorReporter([this](const std::string& message) { events.push_back(message); });
        database.Run(
            "CREATE TABLE TRANSFER_SYNTAX_GROUP (ts_group VARCHAR(64) NOT NULL, ts_order INT NOT NULL, "
            "ts_uid VARCHAR(64) NOT NULL, PRIMARY KEY (ts_group, ts_order, ts_uid));"
            "CREATE TABLE DCM_PROFILES (id INT PRIMARY KEY, profile_name VARCHAR(64) NOT NULL, "
            "sop_class_uid VARCHAR(64) NOT NULL, ts_group VARCHAR(64) NOT NULL);");
    }
    void TearDown() override { SetDbErrorReporter(nullptr); }

    ODBC_DAL& Dal()
    {
        if (!dal)
            dal.reset(new ODBC_DAL("/srv/corvane", database.ConnectionString()));
        return *dal;
    }

    privatedb::ScratchDatabase database;
    std::vector<std::string> events;
    std::unique_ptr<ODBC_DAL> dal;
};
