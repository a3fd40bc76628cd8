/*
 * Wraps dlopen and dlsym for one library, binding every symbol at load (RTLD_NOW) and keeping them
 * out of the global namespace (RTLD_LOCAL), plus two path helpers.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace platform {

SharedLibrary::SharedLibrary(const std::string& path) : handle_(nullptr), notFound_(false)
{
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* text = ::dlerror();
        // dlerror may return null; the fallback keeps Error non-empty.
        error_ = text ? text : "cannot load " + path;
        // The library itself, not one it needs: a missing dependency names the dependency.
        notFound_ = error_.compare(0, path.size() + 1, path + ":") == 0 &&
                    error_.find("No such file or directory") != std::string::npos;
    }
}

SharedLibrary::~SharedLibrary()
{
    if (handle_)
        ::dlclose(handle_);
}

void* SharedLibrary::Symbol(const char* name) const
{
    return handle_ ? ::dlsym(handle_, name) : nullptr;
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string DirectoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // Examples: "/a/b" gives "/a", "/a" gives "/", and "a" gives ".".
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace platform
