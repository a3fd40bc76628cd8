#include "server/query/server_field.h"

#include <utility>

#include "server/query/server_query_definition.h"

ServerField::ServerField(std::string name, const void* value, uint64_t size, int type)
    : name_(std::move(name)), value_(value), subDefinition_(nullptr), double_(0), holdsDouble_(false), size_(size),
      type_(type)
{
}

ServerField::ServerField(std::string name, double value, uint64_t size)
    : name_(std::move(name)), value_(nullptr), subDefinition_(nullptr), double_(value), holdsDouble_(true),
      size_(size), type_(FieldDouble)
{
}

// The configuration reads the value as the IQueryDefinition it points at.
ServerField::ServerField(std::string name, QueryDefinition& subDefinition)
    : name_(std::move(name)), value_(static_cast<const IQueryDefinition*>(&subDefinition)),
      subDefinition_(&subDefinition), double_(0), holdsDouble_(false), size_(0), type_(FieldSubQuery)
{
}
