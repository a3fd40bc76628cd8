/*
 * Runs the DICOM service. Run reads the port, the connection timeout and the storage path, then
 * opens the network. On each pass it polls for a connection and hands it, with the configured AE
 * title, to a new ConnectedAssocThread, waiting on the hand-off so that each connection gets one
 * worker. A failing pass is reported through RepeatedFailure and followed by a poll's wait. At
 * stop, connections are aborted and the workers are waited for. User control codes also start or
 * stop a log file shared by the console and the configuration.
 */
#include "server/run/corvane.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <thread>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/ofstd/ofconsol.h"
#include "platform/program_path.h"
#include "platform/shared_library.h"
#include "server/run/assoc_thread.h"
#include "server/run/leftover_temp_files.h"
#include "server/run/repeated_failure.h"
#include "server/run/running_workers.h"
#include "server/host/event_messages.h"
#include "server/association/peltix_assoc.h"
#include "toolkit/association/association.h"
#include "toolkit/network/accepted_connections.h"
#include "toolkit/network/connection_hand_off.h"
#include "toolkit/log/library_diagnostics.h"
#include "toolkit/log/logger.h"
#include "toolkit/network/network.h"

namespace {

const char* const kServiceName = "Storage DICOM Service";
const char* const kServiceDescription =
    " DICOM storage service, used to store DICOM images send from any DICOM system";
const char* const kPortHint = "Check that the DICOM port is not taken by another application running on this computer";
const int kAcceptPollSeconds = 5;
// How long a stop waits for the workers to leave.
const int kStopWaitMs = 5000;
// A stop ends WaitOnePollWhileRunning within this step.
const std::chrono::milliseconds kStopCheck(100);

void SetDiagnostics(bool on)
{
    SetNetworkDiagnostics(on);
    Association<std::string>::SetVerbose(on);
}

// A failed pass is followed by the wait a pass without a connection has, so that a configuration
// that keeps failing is asked again at the normal pace; a stop ends the wait.
void WaitOnePollWhileRunning()
{
    // A steady clock is used, so changes to the wall clock neither shorten nor lengthen the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kAcceptPollSeconds);
    while (CNTService::IsRunning() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(kStopCheck);
}

}  // namespace

Corvane::Corvane(ICorvaneConfiguration* configuration)
    : CNTService(kServiceName, kServiceDescription),
      abortFlag(0),
      abortCount(0),
      runFailed(false),
      configuration(configuration)
{
    InstallLibraryDiagnostics();
    OFConsole::instance().join();
    TK_LOG_INFO("DICOM Server Starting.");
    configuration->SetLogStream(&OFConsole::instance().getCout());
}

Corvane::~Corvane()
{
    if (logStream)
        StopLogging();
}

// Static, for the workers: without a Corvane as the service instance, the answer is false and the
// count is 0.
bool Corvane::IsAbortRequested()
{
    auto* server = dynamic_cast<Corvane*>(CNTService::instance);
    return server && server->abortFlag.load() == 1;
}

unsigned Corvane::AbortCount()
{
    auto* server = dynamic_cast<Corvane*>(CNTService::instance);
    return server ? server->abortCount.load() : 0;
}

// The count goes up before the flag is set, and it outlasts the flag. A worker that started at
// count 3 stops at count 4, even after an empty poll has cleared the flag.
void Corvane::AbortAssociations()
{
    abortCount.fetch_add(1);
    abortFlag.exchange(1);
}

// A null what is passed on as it is; outside a service it prints "Application aborted!".
void Corvane::EndFailedRun(const char* what)
{
    LogEvent(EventTypeError, EventUnknownError, what);
    runFailed = true;
    if (runAsService)
        SetStopReason(EIO, FormatEventMessage(EventUnknownError, what, nullptr, nullptr));
    else if (what)
        std::printf("Error: %s\n", what);
    else
        std::printf("Application aborted!\n");
}

void Corvane::EndFailedListen(const OFCondition& cond, uint16_t port)
{
    LogEvent(EventTypeError, EventNetworkError, cond.text(), kPortHint);
    const std::string reason = "Cannot listen on port " + std::to_string(port) + ": " + cond.text();
    TK_LOG_ERROR(reason);
    // A server that does not listen has not started, whatever ran before: it ends with a failure.
    runFailed = true;
    if (runAsService)
        SetStopReason(EIO, FormatEventMessage(EventNetworkError, cond.text(), kPortHint, nullptr));
    else
        std::printf("Error: %s\n", reason.c_str());
}

void Corvane::Run()
{
    uint16_t port = 0;
    std::string storage;
    // A configuration that fails here ends the run before the network is opened.
    try {
        port = configuration->GetPort();
        SetConnectionTimeout(configuration->GetConnectionTimeout());
        if (const char* path = configuration->GetStoragePath())
            storage = path;
    } catch (const std::exception& e) {
        EndFailedRun(e.what());
        return;
    } catch (...) {
        EndFailedRun(nullptr);
        return;
    }
    DicomNetwork network;
    OFCondition cond = network.Initialize(port, NET_ACCEPTORREQUESTOR);
    if (cond.bad()) {
        EndFailedListen(cond, port);
        return;
    }
    // One association object waits for connections across passes. It is replaced only after it has
    // gone to a worker or been deleted along with one.
    std::unique_ptr<PELTIXAssoc> spare;
    if (!runAsService)
        EnableVerboseMode();
    if (!storage.empty())
        RemoveLeftoverTempFiles(storage, AssocThread::kIdleSeconds);

    RepeatedFailure failure;
    while (IsRunning()) {
        std::string failed;
        bool passFailed = false;
        try {
            // The port is read on every pass: a new port rebinds the listener, and a failed rebind
            // ends the run.
            const uint16_t configured = configuration->GetPort();
            if (configured != port) {
                port = configured;
                cond = network.Reinitialize(port, NET_ACCEPTORREQUESTOR);
                if (cond.bad()) {
                    EndFailedListen(cond, port);
                    return;
                }
            }
            // The title and the loop notice come before the poll, so a worker gets the title of
            // this pass.
            const std::string aeTitle = configuration->GetAETitle();
            configuration->OnAcceptLoop();
            if (!spare)
                spare.reset(new PELTIXAssoc);
            if (spare->IsAssociationWaiting(network, kAcceptPollSeconds)) {
                // Taken before the release, since spare is empty afterwards.
                std::shared_ptr<ConnectionHandOff> handOff = spare->GetConnectionHandOff();
                // Without a thread the connection stays waiting: it is offered again after a poll's wait.
                if (!AssocThread::start(new ConnectedAssocThread(spare.release(), aeTitle)))
                    WaitOnePollWhileRunning();
                // One worker per connection: the next poll must not see this one again.
                if (handOff)
                    handOff->Wait(-1);
            } else {
                // The flag is cleared only after a poll without a connection; AbortCount keeps an
                // abort visible past that.
                abortFlag.exchange(0);
            }
        } catch (const std::exception& e) {
            passFailed = true;
            failed = e.what();
        } catch (...) {
            passFailed = true;
        }
        if (passFailed) {
            std::string report;
            // RepeatedFailure decides whether this failure is reported; an unknown exception
            // leaves the text empty, which is reported as "unknown error".
            if (failure.Failed(failed, RepeatedFailure::Clock::now(), report)) {
                TK_LOG_ERROR("Run loop pass failed: " << (report.empty() ? "unknown error" : report));
                LogEvent(EventTypeError, EventUnknownError, report.empty() ? nullptr : report.c_str());
            }
            WaitOnePollWhileRunning();
            continue;
        }
        long failures = 0;
        // A recovery is reported with the number of failed passes that RepeatedFailure counted.
        if (failure.Succeeded(failures)) {
            const std::string count = std::to_string(failures);
            TK_LOG_INFO("Run loop works again after " << count << " failed passes");
            LogEvent(EventTypeInformation, EventRunLoopRecovered, count.c_str());
        }
    }
    // Peers in the middle of a transfer are told; their workers remove what was received so far. The
    // stop waits for the workers themselves: a connection is closed before its worker has cleaned up.
    AcceptedConnections::AbortAll();
    if (!RunningWorkers::WaitUntilNone(kStopWaitMs))
        TK_LOG_ERROR("Associations still open at stop");
    network.DropNetwork();
}

bool Corvane::OnUserControl(uint32_t code)
{
    switch (code) {
    case ControlAbortAssociations:
    case ControlReserved:
    case ControlStartLogging:
    case ControlStopLogging: {
        const std::string text = std::to_string(code - 128);
        LogEvent(EventTypeInformation, EventServiceCode, text.c_str());
        if (code == ControlAbortAssociations)
            AbortAssociations();
        else if (code == ControlReserved)
            Reserved4();
        else if (code == ControlStartLogging)
            StartLogging();
        else
            StopLogging();
        return true;
    }
    case ControlReleaseConfiguration:
        // Other threads go on using the configuration: answered, nothing released.
        return true;
    default: {
        // The cast to int makes a code below 128 log as a negative number, so 5 logs as -123
        // instead of wrapping.
        const std::string text = std::to_string(static_cast<int>(code) - 128);
        LogEvent(EventTypeError, EventInvalidServiceCode, text.c_str());
        return false;
    }
    }
}

void Corvane::OnEventNotReported(uint16_t type, const std::string& text)
{
    // Events that were not reported go to the log: errors as errors, warnings as warnings, and
    // anything else as information.
    const int level = type == EventTypeError ? LOG_ERROR : type == EventTypeWarning ? LOG_WARNING : LOG_INFO;
    TK_LOG(level, text);
}

void Corvane::EnableVerboseMode()
{
    SetLogLevel(LOG_DEBUG);
    std::ostream& out = OFConsole::instance().lockCout();
    out << "Verbose mode" << std::endl;
    OFConsole::instance().unlockCout();
    SetDiagnostics(true);
}

void Corvane::StartLogging()
{
    std::string path = platform::ProgramPath();
    // The file goes next to the program; with no program path it becomes /Corvane.log.
    path = path.empty() ? std::string("/") : platform::DirectoryOf(path) + "/";
    SetLogFile((path + "Corvane.log").c_str());
}

void Corvane::StopLogging()
{
    std::cout << "Stop logging" << std::endl;
    SetLogFile("");
}

bool Corvane::SetLogFile(const char* path)
{
    if (path && *path) {
        std::unique_ptr<std::ofstream> file(new std::ofstream(path, std::ios::out | std::ios::trunc));
        // A file that won't open leaves the current logging as it was.
        if (!file->is_open()) {
            const int error = errno;
            std::cerr << "Cannot open the log file " << path << ": " << std::strerror(error) << std::endl;
            return false;
        }
        logFilePath = path;
        // The console and the configuration switch to the new file before the old stream is
        // flushed and closed, so nothing writes to a closed stream.
        OFConsole::instance().setCout(file.get());
        OFConsole::instance().join();
        configuration->SetLogStream(file.get());
        if (logStream)
            logStream->flush();
        logStream = std::move(file);
        SetDiagnostics(true);
        SetLogLevel(LOG_DEBUG);
        return true;
    }
    // A null or empty path stops logging. With no file open, only the path is cleared, and the
    // result is true either way.
    logFilePath.clear();
    if (logStream) {
        SetLogLevel(LOG_NONE);
        SetDiagnostics(false);
        OFConsole::instance().setCout(&std::cout);
        OFConsole::instance().join();
        configuration->SetLogStream(nullptr);
        *logStream << "Stopped Logging." << std::endl;
        logStream->flush();
        logStream.reset();
    }
    return true;
}
