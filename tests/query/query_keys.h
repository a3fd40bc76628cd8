#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "server/plugin_api/query_definition.h"

// A query as the server hands it over: keys in order, each with a name, a type and maybe a value.
class QueryKeys : public IQueryDefinition {
public:
    QueryKeys() = default;
    QueryKeys(const QueryKeys&) = delete;
    QueryKeys& operator=(const QueryKeys&) = delete;

    // A text key (string, date, time or date-time); a null value: the key has none.
    QueryKeys& Text(const std::string& name, const char* value, int type = FieldString);
    QueryKeys& Long(const std::string& name, int32_t value);
    QueryKeys& UnsignedLong(const std::string& name, uint32_t value);
    QueryKeys& Short(const std::string& name, int16_t value);
    QueryKeys& UnsignedShort(const std::string& name, uint16_t value);
    QueryKeys& Double(const std::string& name, double value);
    QueryKeys& Raw(const std::string& name);
    // A sequence with one item, whose keys are `nested` (kept by the caller).
    QueryKeys& Sequence(const std::string& name, QueryKeys& nested);

    void MoveFirst() override { position_ = keys_.begin(); }
    bool IsEnd() override { return position_ == keys_.end(); }
    void MoveNext() override { ++position_; }
    IField* Current() override { return position_ == keys_.end() ? nullptr : &*position_; }

private:
    class Key : public IField {
    public:
        Key(std::string name, int type) : name_(std::move(name)), type_(type) {}
        const char* Name() override { return name_.c_str(); }
        const void* Value() override { return value_; }
        uint64_t Size() override { return value_ ? 1 : 0; }
        int Type() override { return type_; }
        std::string ToString() override { return text_; }

        std::string name_;
        int type_;
        std::string text_;
        union {
            int32_t i32;
            uint32_t u32;
            int16_t i16;
            uint16_t u16;
            double real;
        } number_{};
        const void* value_ = nullptr;
    };
    Key& Add(const std::string& name, int type);
    template <typename T>
    QueryKeys& Number(const std::string& name, int type, T value);

    std::list<Key> keys_;
    std::list<Key>::iterator position_ = keys_.end();
};
