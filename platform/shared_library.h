#pragma once

#include <string>

namespace platform {

// A shared library loaded for the rest of the process's life: never unloaded once bound.
class SharedLibrary {
public:
    // Loads `path` (a bare file name searches the standard path). On failure IsLoaded is false
    // and Error says why.
    explicit SharedLibrary(const std::string& path);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool IsLoaded() const { return handle_ != nullptr; }
    const std::string& Error() const { return error_; }
    // True when loading failed only because the library itself was not found (a dependency that
    // is missing does not count).
    bool NotFound() const { return notFound_; }
    void* Symbol(const char* name) const;
    // Keeps the library loaded after this object is gone.
    void Keep() { handle_ = nullptr; }

private:
    void* handle_;
    std::string error_;
    bool notFound_;
};

bool FileExists(const std::string& path);
// The folder part of a path, without the trailing "/"; "." when there is none.
std::string DirectoryOf(const std::string& path);

}  // namespace platform
