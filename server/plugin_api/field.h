#pragma once

#include <cstdint>
#include <string>

// Type codes of IField::Type, the same in both directions.
enum FieldType {
    FieldRaw = 0,
    FieldDate = 1,
    FieldTime = 2,
    FieldString = 3,
    FieldLong = 4,           // int32_t
    FieldUnsignedLong = 5,   // uint32_t
    FieldDouble = 6,
    FieldSubQuery = 7,       // a sequence whose items come from a nested query
    FieldTimestamp = 8,
    FieldShort = 9,          // int16_t
    FieldUnsignedShort = 10  // uint16_t
};

// Text form of a sub-query field.
constexpr const char kSubQueryText[] = "SUB_QUERY";

// One named, typed value: a query key made by the server, or a result column made by the plug-in.
// Query keys point at the element's text for dates, times, date-times and strings; result columns
// point at a DBDATE, DBTIME or DBTIMESTAMP record, or at a std::string for strings.
class IField {
public:
    virtual ~IField() {}
    // Data dictionary keyword, e.g. "PatientName".
    virtual const char* Name() = 0;
    // Null: no value.
    virtual const void* Value() = 0;
    // Bytes of the value; 0: no value.
    virtual uint64_t Size() = 0;
    virtual int Type() = 0;
    virtual std::string ToString() = 0;
};
