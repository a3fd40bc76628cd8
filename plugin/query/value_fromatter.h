#pragma once

#include <cstdint>
#include <string>

class IField;

// The SQL literals of query values as C-FIND and C-MOVE statements show them. Every operation
// overwrites the one text and returns it; the text stays valid until the next operation, so callers
// copy it at once. One formatter per query call, never shared between threads.
class IValueFromatter {
public:
    virtual ~IValueFromatter() {}
    virtual const char* FormatDate(const char* value) = 0;
    virtual const char* FormatTime(const char* value) = 0;
    virtual const char* FormatDateTime(const char* value) = 0;
    // Quoted, each single quote doubled, then every "*" of the result as "%".
    virtual const char* FormatString(const char* value) = 0;
    virtual const char* FormatLong(int32_t value) = 0;
    virtual const char* FormatUnsignedLong(uint32_t value) = 0;
    // Fixed notation with three decimals.
    virtual const char* FormatDouble(double value) = 0;
    virtual const char* FormatNone() = 0;
    // By the field's type; empty for a field without value, a sub-query or a raw value.
    virtual const char* FormatField(IField* field) = 0;
};

class ValueFromatter : public IValueFromatter {
public:
    const char* FormatDate(const char* value) override;
    const char* FormatTime(const char* value) override;
    const char* FormatDateTime(const char* value) override;
    const char* FormatString(const char* value) override;
    const char* FormatLong(int32_t value) override;
    const char* FormatUnsignedLong(uint32_t value) override;
    const char* FormatDouble(double value) override;
    const char* FormatNone() override;
    const char* FormatField(IField* field) override;

private:
    std::string text_;
};
