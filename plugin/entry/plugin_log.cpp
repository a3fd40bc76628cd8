#include "plugin/entry/plugin_log.h"

#include <fstream>
#include <iostream>
#include <string>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/ofstd/ofconsol.h"
#include "platform/service_notify.h"
#include "platform/shared_library.h"
#include "plugin/dal/open_database.h"
#include "toolkit/association/association.h"
#include "toolkit/log/library_diagnostics.h"
#include "toolkit/log/logger.h"

namespace {

void SetDebugOutput(bool on)
{
    SetLibraryNetworkDebug(on);
    Association<std::string>::SetVerbose(on);
}

std::string LogFilePath()
{
    const std::string program = DatabaseProgramPath();
    return (program.empty() ? std::string("/") : platform::DirectoryOf(program) + "/") + "Corvane.log";
}

}  // namespace

void StartPluginLogFile()
{
    SetLibraryNetworkDebug(true);
    OFConsole& console = OFConsole::instance();
    console.join();
    const std::string path = LogFilePath();
    std::ofstream(path, std::ios::out | std::ios::trunc).close();
    // Appending: should the server open the file again (and truncate it) while a line is under
    // way here, the line lands at the end rather than leaving a hole.
    static std::ofstream* file = new std::ofstream(path, std::ios::out | std::ios::app);
    console.setCout(file);
    console.join();
    SetLogLevel(LOG_DEBUG);
}

void PointPluginLogAt(std::ostream* stream)
{
    OFConsole& console = OFConsole::instance();
    console.setCout(stream);
    console.join();
    if (!stream) {
        SetLogLevel(LOG_NONE);
        SetDebugOutput(false);
        return;
    }
    if (stream == &std::cout && platform::ServiceManagerListening())
        return;
    SetLogLevel(LOG_DEBUG);
    SetDebugOutput(true);
}
