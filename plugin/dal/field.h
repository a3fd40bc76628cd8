#pragma once

#include <cstdint>
#include <string>

#include "server/plugin_api/date_time_records.h"
#include "server/plugin_api/field.h"

// The value of the null field. It is a type of its own: Field<int> is the 32-bit number field here.
struct NullValue {
    int32_t zero = 0;
};

// Size and type code of each kind of result value.
template <typename T>
struct FieldKind;
template <> struct FieldKind<NullValue> { static constexpr uint64_t kSize = 0; static constexpr int kType = FieldRaw; };
template <> struct FieldKind<std::string> { static constexpr uint64_t kSize = 0; static constexpr int kType = FieldString; };
template <> struct FieldKind<DBDATE> { static constexpr uint64_t kSize = 6; static constexpr int kType = FieldDate; };
template <> struct FieldKind<DBTIME> { static constexpr uint64_t kSize = 6; static constexpr int kType = FieldTime; };
template <> struct FieldKind<DBTIMESTAMP> { static constexpr uint64_t kSize = 16; static constexpr int kType = FieldTimestamp; };
template <> struct FieldKind<int32_t> { static constexpr uint64_t kSize = 4; static constexpr int kType = FieldLong; };
template <> struct FieldKind<uint32_t> { static constexpr uint64_t kSize = 4; static constexpr int kType = FieldUnsignedLong; };
template <> struct FieldKind<double> { static constexpr uint64_t kSize = 8; static constexpr int kType = FieldDouble; };
template <> struct FieldKind<void*> { static constexpr uint64_t kSize = 0; static constexpr int kType = FieldRaw; };

// The text of a value by its type code, as every result field shows itself.
std::string FieldValueText(int type, const void* value);

// One result column: a name and its own copy of the value. A size of 0 means no value.
template <typename T>
class Field : public IField {
public:
    // The null field, and any field made without a value.
    explicit Field(std::string name) : name_(std::move(name)), value_(), size_(0) {}
    Field(std::string name, T value) : name_(std::move(name)), value_(std::move(value)), size_(FieldKind<T>::kSize) {}
    // Text: the size is the text's length in bytes.
    Field(std::string name, T value, uint64_t size) : name_(std::move(name)), value_(std::move(value)), size_(size) {}

    const char* Name() override { return name_.c_str(); }
    const void* Value() override { return &value_; }
    uint64_t Size() override { return size_; }
    int Type() override { return FieldKind<T>::kType; }
    std::string ToString() override { return FieldValueText(Type(), Value()); }
    virtual bool IsNull() { return size_ == 0; }

private:
    std::string name_;
    T value_;
    uint64_t size_;
};

typedef Field<NullValue> NullField;
