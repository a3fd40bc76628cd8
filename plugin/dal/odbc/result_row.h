#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plugin/dal/odbc/odbc_statement.h"
#include "server/plugin_api/date_time_records.h"
#include "server/plugin_api/field.h"

// One value of a result row, in the form its column's field type takes.
struct ResultCell {
    FieldType type = FieldRaw;
    bool isNull = true;
    std::string text;
    int32_t integer = 0;
    uint32_t unsignedInteger = 0;
    double real = 0.0;
    DBDATE date = {};
    DBTIME time = {};
    DBTIMESTAMP timestamp = {};
};

// The columns of a result and the values of the row it stands on.
struct ResultRow {
    std::vector<std::string> names;
    std::vector<FieldType> types;
    std::vector<ResultCell> cells;
};

// Takes the names and field types of the statement's columns.
void DescribeResultRow(odbc::Statement& statement, ResultRow& row);
// Reads every column of the fetched row; integers wider than 32 bits keep their low 32 bits.
// Throws odbc::Error when the driver can't deliver a value.
void ReadResultRow(odbc::Statement& statement, ResultRow& row);
