/*
 * Cuts the trailing "^" and spaces from each "="-separated group, then drops the empty groups at
 * the end: "Doe^Jane^^=^^" becomes "Doe^Jane=", then "Doe^Jane".
 */
#include "toolkit/values/person_name.h"

std::string WithoutTrailingEmptyComponents(const std::string& name)
{
    std::string result;
    size_t start = 0;
    for (;;) {
        const size_t end = name.find('=', start);
        std::string group = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // For a group of only carets and spaces, find_last_not_of gives npos, and npos + 1 wraps
        // to 0, so the whole group is erased.
        group.erase(group.find_last_not_of("^ ") + 1);
        result += group;
        if (end == std::string::npos)
            break;
        result += '=';
        start = end + 1;
    }
    result.erase(result.find_last_not_of('=') + 1);
    return result;
}
