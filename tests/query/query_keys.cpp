/*
 * Fills QueryKeys: each adder appends a Key through Add, points the key's value at storage held
 * inside that Key and returns the set for chaining.
 */
#include "query_keys.h"

#include <cstring>

QueryKeys::Key& QueryKeys::Add(const std::string& name, int type)
{
    keys_.emplace_back(name, type);
    // A std::list never moves its elements, so value pointers into earlier keys stay valid. The
    // position goes back to the first key after every addition.
    position_ = keys_.begin();
    return keys_.back();
}

QueryKeys& QueryKeys::Text(const std::string& name, const char* value, int type)
{
    Key& key = Add(name, type);
    // A null value leaves value_ null, so Size reports 0.
    if (value) {
        key.text_ = value;
        key.value_ = key.text_.c_str();
    }
    return *this;
}

template <typename T>
QueryKeys& QueryKeys::Number(const std::string& name, int type, T value)
{
    Key& key = Add(name, type);
    // Copies the value's bytes into the start of the union; the key's type tells a reader which
    // member to use.
    std::memcpy(&key.number_, &value, sizeof value);
    key.value_ = &key.number_;
    return *this;
}

QueryKeys& QueryKeys::Long(const std::string& name, int32_t value) { return Number(name, FieldLong, value); }
QueryKeys& QueryKeys::UnsignedLong(const std::string& name, uint32_t value)
{
    return Number(name, FieldUnsignedLong, value);
}
QueryKeys& QueryKeys::Short(const std::string& name, int16_t value) { return Number(name, FieldShort, value); }
QueryKeys& QueryKeys::UnsignedShort(const std::string& name, uint16_t value)
{
    return Number(name, FieldUnsignedShort, value);
}
QueryKeys& QueryKeys::Double(const std::string& name, double value) { return Number(name, FieldDouble, value); }

QueryKeys& QueryKeys::Raw(const std::string& name)
{
    Key& key = Add(name, FieldRaw);
    key.text_ = "raw";
    key.value_ = key.text_.c_str();
    return *this;
}

QueryKeys& QueryKeys::Sequence(const std::string& name, QueryKeys& nested)
{
    // Only a pointer is kept, so nested must outlive this set.
    Add(name, FieldSubQuery).value_ = static_cast<IQueryDefinition*>(&nested);
    return *this;
}
