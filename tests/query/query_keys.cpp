#include "query_keys.h"

QueryKeys::Key& QueryKeys::Add(const std::string& name, int type)
{
    keys_.emplace_back(name, type);
    position_ = keys_.begin();
    return keys_.back();
}

QueryKeys& QueryKeys::Text(const std::string& name, const char* value, int type)
{
    Key& key = Add(name, type);
    if (value) {
        key.text_ = value;
        key.value_ = key.text_.c_str();
    }
    return *this;
}

QueryKeys& QueryKeys::Long(const std::string& name, int32_t value)
{
    Key& key = Add(name, FieldLong);
    key.number_.i32 = value;
    key.value_ = &key.number_.i32;
    return *this;
}

QueryKeys& QueryKeys::UnsignedLong(const std::string& name, uint32_t value)
{
    Key& key = Add(name, FieldUnsignedLong);
    key.number_.u32 = value;
    key.value_ = &key.number_.u32;
    return *this;
}

QueryKeys& QueryKeys::Short(const std::string& name, int16_t value)
{
    Key& key = Add(name, FieldShort);
    key.number_.i16 = value;
    key.value_ = &key.number_.i16;
    return *this;
}

QueryKeys& QueryKeys::UnsignedShort(const std::string& name, uint16_t value)
{
    Key& key = Add(name, FieldUnsignedShort);
    key.number_.u16 = value;
    key.value_ = &key.number_.u16;
    return *this;
}

QueryKeys& QueryKeys::Double(const std::string& name, double value)
{
    Key& key = Add(name, FieldDouble);
    key.number_.real = value;
    key.value_ = &key.number_.real;
    return *this;
}

QueryKeys& QueryKeys::Raw(const std::string& name)
{
    Key& key = Add(name, FieldRaw);
    key.text_ = "raw";
    key.value_ = key.text_.c_str();
    return *this;
}

QueryKeys& QueryKeys::Sequence(const std::string& name, QueryKeys& nested)
{
    Add(name, FieldSubQuery).value_ = static_cast<IQueryDefinition*>(&nested);
    return *this;
}
