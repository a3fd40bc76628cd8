#include "server/query/server_field.h"

#include <utility>

ServerField::ServerField(std::string name, const void* value, uint64_t size, int type)
    : name_(std::move(name)), value_(value), double_(0), holdsDouble_(false), size_(size), type_(type)
{
}

ServerField::ServerField(std::string name, double value, uint64_t size)
    : name_(std::move(name)), value_(nullptr), double_(value), holdsDouble_(true), size_(size), type_(FieldDouble)
{
}
