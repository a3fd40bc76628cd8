#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "platform/process_end.h"
#include "platform/standard_output.h"
#include "server/host/console_ctrl_guard.h"
#include "server/run/corvane.h"
#include "server/run/plugin_loader.h"

namespace {

bool RunsInConsole(int argc, char** argv)
{
    return argc > 1 && ::strcasecmp(argv[1], "-r") == 0;
}

// Exit status of a start that failed: a plug-in that cannot be loaded or made, a configuration that
// fails before the server listens, a port it cannot listen on, a dispatcher with no service manager;
// and of a service that could not be installed or removed.
const int kStartFailed = 1;

// Before the server object exists: the console has the text already; a service manager gets it as
// the reason of the stop.
int FailedStart(int argc, char** argv, const std::string& reason)
{
    if (!RunsInConsole(argc, argv))
        CNTService::ReportFailedStart(EIO, reason);
    return kStartFailed;
}

void ReportDispatcherFailure(const Corvane& server, int error)
{
    if (error == ENOTCONN)
        std::printf("%s was not started by the service manager: run it in the console with -r, install or "
                    "remove the service with -i or -u, show its version with -v\n",
                    server.ServiceName().c_str());
    else
        std::printf("Error: Cannot start the service dispatcher: %s\n", std::strerror(error));
}

int RunServer(int argc, char** argv)
{
    try {
        std::string loadFailure;
        ICorvaneConfiguration* configuration = LoadPlugin(&loadFailure);
        if (!configuration)
            return FailedStart(argc, argv, loadFailure);
        Corvane server(configuration);
        int dispatcherError = 0;
        {
            ConsoleCtrlGuard guard(RunsInConsole(argc, argv));
            if (server.ParseCommandLine(argc, argv) == 0 && !server.StartDispatcher())
                dispatcherError = errno;
            endEvent.Set();
        }
        if (dispatcherError != 0) {
            ReportDispatcherFailure(server, dispatcherError);
            return kStartFailed;
        }
        if (server.RunFailed() || server.SwitchFailed())
            return kStartFailed;
        return 0;
    } catch (const std::exception& e) {
        std::printf("Error: %s\n", e.what());
        return FailedStart(argc, argv, e.what());
    } catch (...) {
        std::printf("Application aborted!\n");
        return FailedStart(argc, argv, "Application aborted!");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    platform::UseLargeStandardOutputBuffer();
    const int code = RunServer(argc, argv);
    // Workers are never joined: static destructors must not run under them. The plug-in closes its
    // database connections on the way out.
    platform::EndProcess(code);
}
