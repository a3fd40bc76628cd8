#include "toolkit/values/person_name.h"

#include <algorithm>

namespace {

// A group has five components at most: four "^" between them.
const long kMostCarets = 4;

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

std::vector<std::string> StoredNameForms(const std::string& name)
{
    std::vector<std::string> forms{WithoutTrailingEmptyComponents(name)};
    std::string form = forms.front();
    if (form.empty() || form.find('\\') != std::string::npos)
        return forms;
    const size_t group = form.rfind('=');
    const long carets = std::count(form.begin() + (group == std::string::npos ? 0 : group + 1), form.end(), '^');
    for (long i = carets; i < kMostCarets; ++i)
        forms.push_back(form += '^');
    return forms;
}
