#include "server/run/plugin_loader.h"

#include <cstdio>

#include "platform/program_path.h"
#include "platform/shared_library.h"
#include "server/run/active_configuration.h"
#include "server/plugin_api/plugin_export.h"

namespace {

const char* const kPluginFileName = "PELTIXP.so";

}  // namespace

ICorvaneConfiguration* LoadPlugin(std::string* failure)
{
    const std::string beside = platform::DirectoryOf(platform::ProgramPath()) + "/" + kPluginFileName;
    const bool besideExists = platform::FileExists(beside);
    platform::SharedLibrary library(besideExists ? beside : kPluginFileName);
    if (!library.IsLoaded()) {
        // Only an absent plug-in leaves the demonstration configuration: one that is there but
        // can't be loaded (a missing dependency, say) would serve everyone in its place.
        if (!besideExists && library.NotFound())
            return activeConfiguration;
        const std::string text = std::string("Cannot load ") + (besideExists ? beside : kPluginFileName) + ": " +
                                 library.Error();
        std::fprintf(stderr, "%s\n", text.c_str());
        if (failure)
            *failure = text;
        return nullptr;
    }
    auto get = reinterpret_cast<GetCorvaneConfigurationFunction>(library.Symbol(kGetCorvaneConfigurationName));
    if (!get)
        return activeConfiguration;  // the library is unloaded with `library`
    library.Keep();
    ICorvaneConfiguration* configuration = get();
    std::printf("%s Plugin Loaded\n", configuration->GetName());
    activeConfiguration = configuration;
    return activeConfiguration;
}
