#pragma once

#include <stdexcept>
#include <string>

// A statement the database could not run for want of a resource (a connection, bound values), not
// because of what it asked: the query is refused as out of resources.
class ResourceShortage : public std::runtime_error {
public:
    explicit ResourceShortage(const std::string& why) : std::runtime_error(why) {}
};
