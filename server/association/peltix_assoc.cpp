/*
 * Implements the server's association callbacks, passing each decision to the active
 * configuration. Each C-STORE is written to a temporary file in the storage path. GetStoreFileName
 * records that file in tempFile, and OnFileStored then processes it, so the two must run in that
 * order for each object. When processing fails, the file is moved to a rejects folder.
 * Storage-commitment transaction UIDs answered on the association are queued oldest first;
 * SendPendingCommitResult sends the front one's result, and the Drop methods remove entries.
 */
#include "server/association/peltix_assoc.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <unistd.h>
#include <utility>

#include "platform/file_move.h"
#include "platform/temp_file.h"
#include "server/run/active_configuration.h"
#include "server/host/event_messages.h"
#include "server/plugin_api/create_directories.h"
#include "server/host/service.h"
#include "toolkit/log/logger.h"

namespace {

// Shared by every association in the process, so fallback names made at the same time get
// different numbers.
std::atomic<int> tempFileCounter{0};

// The log time stamp without its fraction.
std::string NowWithSeconds()
{
    std::string stamp = GetLogTimeStamp();
    // Without a '.', find returns npos and the whole stamp is kept.
    return stamp.substr(0, stamp.find('.'));
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // A path with no '/' is its own base name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

PELTIXAssoc::PELTIXAssoc() : timedOut(false) {}

PELTIXAssoc::~PELTIXAssoc() {}

bool PELTIXAssoc::AllowAssociation(const char* callingAETitle, const char* calledAETitle,
                                   const char* callingPresentationAddress)
{
    BeforeConfigurationLogs();
    return activeConfiguration->AcceptAssociation(callingAETitle, calledAETitle, callingPresentationAddress);
}

DcmAssociationConfiguration* PELTIXAssoc::GetAssociationConfiguration(const char* callingAETitle,
                                                                      const char* calledAETitle, const char*,
                                                                      std::string& profileName)
{
    BeforeConfigurationLogs();
    profileName = activeConfiguration->GetAssociationProfile(callingAETitle, calledAETitle);
    // An empty profile name means no association configuration, so nullptr is returned.
    if (profileName.empty())
        return nullptr;
    return activeConfiguration->GetAssociationConfiguration();
}

void PELTIXAssoc::MakeTempFileName(std::string& out)
{
    platform::FileDescriptor created;
    MakeTempFileName(out, created);
}

void PELTIXAssoc::MakeTempFileName(std::string& out, platform::FileDescriptor& created)
{
    const std::string path = CurrentStoragePath();
    if (path.empty()) {
        TK_LOG(LOG_FATAL, "Storage Path not defined.");
        // Flushes every C stream so the fatal line is written out, because _exit skips exit
        // handlers and destructors.
        std::fflush(nullptr);
        ::_exit(1);
    }
    // The folder exists for all but the first file: create it only when it is missing.
    int error = platform::CreateTempFile(path, "QWD", out, created);
    // Only a missing folder (ENOENT) is retried, once, after creating the path; any other error
    // goes straight to the fallback name.
    if (error == ENOENT) {
        CreateDirectories(path);
        error = platform::CreateTempFile(path, "QWD", out, created);
    }
    if (error == 0)
        return;
    const std::string code = std::to_string(error);
    CNTService::LogEvent(EventTypeError, EventTemporaryFileFailed, path.c_str(), code.c_str());
    // The fallback file is not created, so created stays unopened. With the storage path "/PELTIX"
    // and the counter reaching 1, the name is "/PELTIX/sometempfile1.dcm".
    out = path + "/sometempfile" + std::to_string(++tempFileCounter) + ".dcm";
}

void PELTIXAssoc::GetStoreFileName(std::string& fileName)
{
    platform::FileDescriptor created;
    MakeTempFileName(fileName, created);
    // Written through the descriptor that made it: the name is not opened a second time.
    if (created.IsOpen())
        KeepCreatedFile(fileName, std::move(created));
    // Kept for OnFileStored, which processes this name rather than its own argument.
    tempFile = fileName;
    TK_LOG_INFO("Temp file for storage: " << fileName);
}

void PELTIXAssoc::OnStorageCommitmentResponseSent(std::string transactionUID)
{
    pendingTransactionUIDs.push_back(transactionUID);
}

bool PELTIXAssoc::OnFileStored(std::string fileName)
{
    TK_LOG_DEBUG("C-STORE Done for filename" << fileName);
    const bool ok = ProcessReceivedFile(tempFile);
    // The dangling "moved to " stays: log readers match the line as it has always been written.
    if (ok)
        TK_LOG_INFO("C-STORE Done. Temporary file " << fileName << " moved to ");
    else
        TK_LOG_ERROR("Failed to process file " << fileName);
    return ok;
}

bool PELTIXAssoc::ProcessReceivedFile(const std::string& file)
{
    bool ok = false;
    BeforeConfigurationLogs();
    // Any exception from the configuration becomes an event-log entry and leaves ok false, so the
    // file is rejected below.
    try {
        ok = activeConfiguration->ProcessFile(file, GetCallingAETitle(), GetCalledAETitle());
    } catch (const std::exception& e) {
        CNTService::LogEvent(EventTypeError, EventFileProcessingFailed, e.what());
    } catch (...) {
        CNTService::LogEvent(EventTypeError, EventFileProcessingFailed, "Unknown error");
    }
    // "recieved", "recieve" (and "Rjected" below) spelt so on purpose: log readers match these lines.
    if (ok) {
        TK_LOG_INFO("File: " << file << " was recieved at: " << NowWithSeconds());
        return true;
    }
    TK_LOG_INFO("File: " << file << " failed to recieve at: " << NowWithSeconds());
    RejectFile(file);
    return false;
}

void PELTIXAssoc::RejectFile(const std::string& file)
{
    TK_LOG_ERROR("Rjected file " << file);
    // Rejects go to <storage path>/rejects/, which is created when needed, and each file keeps its
    // base name.
    const std::string dir = std::string(CurrentStoragePath()) + "/rejects/";
    CreateDirectories(dir);
    const std::string target = dir + BaseName(file);
    const int error = platform::MoveFileNoReplace(file, target);
    // When the move fails it is logged and reported with both paths, and the success line is not
    // written.
    if (error != 0) {
        const std::string code = std::to_string(error);
        TK_LOG_ERROR("Failed to move rejected file " << file << " to \\rejects folder. MoveFile Error: " << code);
        CNTService::LogEvent(EventTypeError, EventFileMoveFailed, file.c_str(), target.c_str(), code.c_str());
        return;
    }
    TK_LOG_INFO("Rejected file moved to \\rejects folder ");
}

bool PELTIXAssoc::TakeTimeoutFlag()
{
    const bool flag = timedOut;
    // The flag is read and cleared together, so each timeout is reported to one caller only.
    timedOut = false;
    return flag;
}

void PELTIXAssoc::DropOldestPendingCommitResult()
{
    if (!pendingTransactionUIDs.empty())
        pendingTransactionUIDs.pop_front();
}

void PELTIXAssoc::DropPendingCommitResults()
{
    pendingTransactionUIDs.clear();
}

std::string PELTIXAssoc::GetPendingTransactionUID() const
{
    // Returns an empty string when nothing is pending.
    return pendingTransactionUIDs.empty() ? std::string() : pendingTransactionUIDs.front();
}

void PELTIXAssoc::SendPendingCommitResult()
{
    // A copy: requests served while this result is on its way queue behind it.
    const std::string uid = GetPendingTransactionUID();
    SopReferenceList committed;
    SopReferenceList failed;
    // When the configuration has no result, nothing is sent and the UID stays queued.
    if (!activeConfiguration->GetStorageCommitResult(uid, committed, failed))
        return;
    const bool sent = SendStorageCommitmentResult(uid.c_str(), committed, failed);
    // The configuration is told whether the send succeeded; this method does not change the queue.
    activeConfiguration->OnStorageCommitResultSent(uid, sent);
}
