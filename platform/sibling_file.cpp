#include "platform/sibling_file.h"

namespace platform {

std::string SiblingFile(const std::string& programPath, const std::string& extension)
{
    const size_t slash = programPath.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = programPath.rfind('.');
    // A dot that starts the name (a hidden file) or stands in a folder name is no extension.
    if (dot != std::string::npos && dot > nameStart)
        return programPath.substr(0, dot + 1) + extension;
    return programPath + "." + extension;
}

}  // namespace platform
