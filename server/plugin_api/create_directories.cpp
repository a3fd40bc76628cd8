#include "server/plugin_api/create_directories.h"

#include <cerrno>

#include "platform/make_directory.h"

namespace {

bool Create(const std::string& path)
{
    int rc = platform::MakeDirectory(path);
    return rc == 0 || rc == EEXIST;
}

}  // namespace

bool CreateDirectories(const std::string& path)
{
    // Nearly always every folder but the last, or all of them, exist already: one call settles it.
    const int rc = platform::MakeDirectory(path);
    if (rc == 0 || rc == EEXIST)
        return true;
    if (rc != ENOENT)
        return false;
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (!Create(path.substr(0, slash + 1)))
            return false;
    }
    return Create(path);
}
