/*
 * Holds one query key or result field by name, type code and size. Its value is kept in one of
 * three forms: a borrowed pointer, an owned double, or an owned trimmed text. Value returns a
 * pointer to whichever form held_ names.
 */
#include "server/query/server_field.h"

#include <cstring>
#include <utility>

#include "server/query/server_query_definition.h"

ServerField::ServerField(std::string name, const void* value, uint64_t size, int type)
    : name_(std::move(name)), value_(value), subDefinition_(nullptr), double_(0), held_(kPointer), size_(size),
      type_(type)
{
}

ServerField::ServerField(std::string name, double value, uint64_t size)
    : name_(std::move(name)), value_(nullptr), subDefinition_(nullptr), double_(value), held_(kDouble), size_(size),
      type_(FieldDouble)
{
}

// The configuration reads the value as the IQueryDefinition it points at.
ServerField::ServerField(std::string name, QueryDefinition& subDefinition)
    : name_(std::move(name)), value_(static_cast<const IQueryDefinition*>(&subDefinition)),
      subDefinition_(&subDefinition), double_(0), held_(kPointer), size_(0), type_(FieldSubQuery)
{
}

// Text keys keep their own copy, so the caller's buffer need not outlive the field. "CT  " is
// stored as "CT" with size 2.
ServerField ServerField::Text(std::string name, const char* text, int type)
{
    ServerField key(std::move(name), nullptr, 0, type);
    key.held_ = kText;
    // The text ends at its first NUL, so a UI value's padding is gone already.
    size_t length = text ? std::strlen(text) : 0;
    while (length > 0 && text[length - 1] == ' ')
        --length;
    key.text_.assign(text ? text : "", length);
    key.size_ = key.text_.size();
    return key;
}

const void* ServerField::Value()
{
    switch (held_) {
    case kDouble:
        return &double_;
    case kText:
        // An empty text, including one that was only blanks, reads as null rather than as an empty
        // string.
        return text_.empty() ? nullptr : text_.c_str();
    default:
        return value_;
    }
}
