#include "toolkit/values/person_name.h"

namespace {

void DropTrailing(std::string& text, const char* characters)
{
    text.erase(text.find_last_not_of(characters) + 1);
}

std::string OneName(const std::string& name)
{
    std::string result;
    size_t start = 0;
    for (;;) {
        const size_t end = name.find('=', start);
        std::string group = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        DropTrailing(group, "^ ");
        result += group;
        if (end == std::string::npos)
            break;
        result += '=';
        start = end + 1;
    }
    DropTrailing(result, "=");
    return result;
}

}  // namespace

std::string WithoutTrailingEmptyComponents(const std::string& name)
{
    std::string result;
    size_t start = 0;
    for (;;) {
        const size_t end = name.find('\\', start);
        result += OneName(name.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return result;
        result += '\\';
        start = end + 1;
    }
}
