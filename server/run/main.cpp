#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>

#include "platform/standard_output.h"
#include "server/host/console_ctrl_guard.h"
#include "server/run/corvane.h"
#include "server/run/plugin_loader.h"

namespace {

bool RunsInConsole(int argc, char** argv)
{
    return argc > 1 && ::strcasecmp(argv[1], "-r") == 0;
}

// Exit status of a start that failed: a plug-in that cannot be loaded, a configuration that fails
// before the server listens, a port it cannot listen on.
const int kStartFailed = 1;

int RunServer(int argc, char** argv)
{
    try {
        ICorvaneConfiguration* configuration = LoadPlugin();
        if (!configuration)
            return kStartFailed;
        Corvane server(configuration);
        {
            ConsoleCtrlGuard guard(RunsInConsole(argc, argv));
            if (server.ParseCommandLine(argc, argv) == 0)
                server.StartDispatcher();
            endEvent.Set();
        }
        if (server.RunFailed())
            return kStartFailed;
    } catch (const std::exception& e) {
        std::printf("Error: %s\n", e.what());
    } catch (...) {
        std::printf("Application aborted!\n");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    platform::UseLargeStandardOutputBuffer();
    const int code = RunServer(argc, argv);
    // Workers are never joined: static destructors must not run under them.
    std::cout.flush();
    std::fflush(nullptr);
    ::_exit(code);
}
