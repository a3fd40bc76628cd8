/*
 * Hands out one field per column of a buffered row; each Current call replaces and frees the
 * previous field.
 */
#include "plugin/dal/sqlite/sqlite_find_result.h"

#include "plugin/dal/field.h"

SQLiteFindResult::SQLiteFindResult(std::vector<std::string> values, std::vector<std::string> names)
    : values_(std::move(values)), names_(std::move(names))
{
}

bool SQLiteFindResult::IsEnd() { return position_ >= values_.size(); }

void SQLiteFindResult::MoveNext() { ++position_; }

IField* SQLiteFindResult::Current()
{
    current_.reset();
    // Names may be fewer than values; a column without one gets an empty name.
    const std::string name = position_ < names_.size() ? names_[position_] : std::string();
    const std::string& value = values_[position_];
    // An empty value becomes a null field.
    if (value.empty())
        current_.reset(new NullField(name));
    else
        current_.reset(new Field<std::string>(name, value, value.size()));
    return current_.get();
}

int SQLiteFindResult::Count() { return static_cast<int>(values_.size()); }
