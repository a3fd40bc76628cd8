#pragma once

#include <cstdint>
#include <string>

#include "server/plugin_api/field.h"

class QueryDefinition;

// One key of a query identifier as the configuration sees it. A number points into the identifier's
// element, so the identifier must outlive the key; an FL value is held here as a double, a text as
// the key's own copy without its padding.
class ServerField : public IField {
public:
    ServerField(std::string name, const void* value, uint64_t size, int type);
    ServerField(std::string name, double value, uint64_t size);
    // A text key; trailing blanks and NULs pad a value to an even length and are no part of it. A value
    // that is all padding is no value.
    static ServerField Text(std::string name, const char* text, int type);
    // A sequence key: its value is the nested definition, owned by the definition holding the key.
    ServerField(std::string name, QueryDefinition& subDefinition);

    const char* Name() override { return name_.c_str(); }
    const void* Value() override;
    uint64_t Size() override { return size_; }
    int Type() override { return type_; }
    std::string ToString() override { return std::string(); }

    // The nested definition of a sequence key; null for any other key.
    QueryDefinition* SubDefinition() const { return subDefinition_; }

private:
    enum Held { kPointer, kDouble, kText };

    std::string name_;
    const void* value_;
    QueryDefinition* subDefinition_;
    double double_;
    std::string text_;
    Held held_;
    uint64_t size_;
    int type_;
};
