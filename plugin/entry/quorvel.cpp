#include "plugin/entry/quorvel.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "plugin/commitment/commit_bookkeeping.h"
#include "plugin/commitment/owed_commit_results.h"
#include "plugin/commitment/storage_commit_results_sender_thread.h"
#include "plugin/dal/integer_text.h"
#include "plugin/dal/open_database.h"
#include "plugin/entry/codec_registration.h"
#include "plugin/entry/plugin_log.h"
#include "plugin/events/event_logger.h"
#include "plugin/events/plugin_event_id.h"
#include "plugin/mpps/file_mpps_message.h"
#include "plugin/profiles/association_profiles.h"
#include "plugin/query/find.h"
#include "plugin/query/value_fromatter.h"
#include "plugin/retrieve/application_address.h"
#include "plugin/retrieve/move_file_list.h"
#include "plugin/settings/configuration_values.h"
#include "plugin/storing/process_received_file.h"
#include "toolkit/log/log_batch.h"
#include "toolkit/log/logger.h"

namespace {

const int kDefaultTimeoutSeconds = 30;

// The request the calling worker's send read: a worker sends one result at a time, asking for it and
// then telling how its send went, and that outcome is this request's.
thread_local std::optional<CommitRequest> requestBeingSent;
const size_t kMaxAETitleLength = 16;

// Seconds of an optional setting: absent, empty or not above 0 gives the default.
int TimeoutSetting(const char* key)
{
    const int seconds = LenientInt(GetConfigValue(key));
    return seconds > 0 ? seconds : kDefaultTimeoutSeconds;
}

}  // namespace

Quorvel::Quorvel() : saveImage(false), siteOption(false)
{
    try {
        // The first read opens the database; an absent key fails the construction.
        if (IsDicomLogEnabled())
            StartPluginLogFile();
        Initialize();
    } catch (const std::exception& e) {
        std::printf("Plugin Initialization error %s\n", e.what());
        std::fflush(stdout);
        EventLogger::LogEvent(0, 0, PluginMsgInitializationException, e.what());
        throw;
    }
}

Quorvel::~Quorvel()
{
    // A pass still sending ends after its current request; none starts any more.
    StorageCommitResultsSenderThread::Stop(std::chrono::seconds(60));
}

void Quorvel::Initialize()
{
    siteOption = GetConfigValue("site_options") == "kbz";
    saveImage = LenientInt(GetConfigValue("save_image")) != 0;
    if (saveImage) {
        TK_LOG_INFO("Save image is on");
        RegisterCodecs();
    }
    storagePath = GetStorageRootPath();
    if (storagePath.empty())
        throw std::runtime_error("Configured Storage Path is empty");
    std::error_code error;
    if (!std::filesystem::is_directory(storagePath, error))
        throw std::runtime_error("Storage path directory does not exist");
    aeTitle = GetConfiguredAETitle();
    // The slip in "configurtion" is kept: logs and administrators match the text.
    if (aeTitle.empty() || aeTitle.size() > kMaxAETitleLength)
        throw std::runtime_error("Invalid configurtion value for AE title");
}

const char* Quorvel::GetStoragePath()
{
    return storagePath.c_str();
}

const char* Quorvel::GetAETitle()
{
    return aeTitle.c_str();
}

uint16_t Quorvel::GetPort()
{
    return GetConfiguredPort();
}

int Quorvel::GetConnectionTimeout()
{
    return TimeoutSetting("connection_timeout");
}

int Quorvel::GetAssociationRequestTimeout()
{
    return TimeoutSetting("assoc_req_timeout");
}

int Quorvel::GetDimseCommandTimeout()
{
    return TimeoutSetting("dimse_cmd_timeout");
}

// SQLite holds no storage-location procedure: there every received file is refused and the server
// files it under "rejects".
bool Quorvel::ProcessFile(const std::string& file, const std::string& callingAE, const std::string& calledAE)
{
    // A file's lines leave in one write when it is done; an error at once, after those before it.
    LogBatch batch;
    return ProcessReceivedFile(file, callingAE, calledAE, siteOption);
}

bool Quorvel::OnStorageCommitRequest(const std::string& callingAE, const std::string& transactionUID,
                                     const SopReferenceList& items)
{
    return RecordCommitRequest(Database(), callingAE, transactionUID, items);
}

bool Quorvel::OnStorageCommitResult(const char* transactionUID, const char* committed, const char* failed,
                                    uint16_t eventTypeID)
{
    return RecordCommitResult(Database(), transactionUID, committed, failed, eventTypeID);
}

bool Quorvel::AcceptAssociation(const char* callingAE, const char* calledAE, const char* callingAddress)
{
    if (!GetCheckAETitles())
        return true;
    if (GetConfiguredAETitle() != (calledAE ? calledAE : ""))
        return false;
    // Through the operation table: the calling AE title must be a known application.
    std::string host;
    uint16_t port = 0;
    return GetAEAddress(callingAE ? callingAE : "", host, port);
}

void Quorvel::OnAssociationEnd()
{
    // What the association did not send is the results sender's.
    OwedCommitResults::Instance().ReleaseAllHere();
}

void Quorvel::OnAcceptLoop()
{
    TK_LOG_DEBUG("Storage Commitment: Checking for Requests to handle for AE title: " << GetAETitle());
    StorageCommitResultsSenderThread::StartUnlessRunning(GetAETitle(), GetStoragePath());
}

bool Quorvel::GetStorageCommitResult(const std::string& transactionUID, SopReferenceList& committed,
                                     SopReferenceList& failed)
{
    requestBeingSent.reset();
    CommitRequest read;
    if (!ReadCommitResult(Database(), GetStoragePath(), transactionUID, committed, failed, read))
        return false;
    requestBeingSent = read;
    return true;
}

void Quorvel::OnStorageCommitResultSent(const std::string& transactionUID, bool sent)
{
    // The server records a send right after its read, on the same thread: anything else is its fault,
    // and the request read stays owed until its association ends.
    if (!requestBeingSent || requestBeingSent->transactionUID != transactionUID) {
        TK_LOG_ERROR("Storage Commitment: the sending of a result of " << transactionUID
                                                                       << " was recorded, but no request of it was read "
                                                                          "for sending on this thread");
        return;
    }
    const CommitRequest read = *requestBeingSent;
    requestBeingSent.reset();
    RecordCommitResultSent(Database(), read, sent);
}

IResultsIterator* Quorvel::Find(const char* callingAE, const std::string& sopClassUID, const std::string& queryLevel,
                                IQueryDefinition* query)
{
    ValueFromatter formatter;
    return RunFind(Database(), callingAE, sopClassUID, queryLevel, query, formatter).release();
}

IResultsIterator* Quorvel::FindSubQuery(const char* callingAE, IField* sequenceColumn, IQueryDefinition* subQuery)
{
    ValueFromatter formatter;
    return RunFindSubQuery(Database(), callingAE, sequenceColumn, subQuery, formatter).release();
}

// Patient Root and Study Root moves read the same views: the SOP class makes no difference.
void Quorvel::GetMoveFiles(const std::string& sopClassUID, const std::string& queryLevel, IQueryDefinition* query,
                           std::list<MoveFileRecord>& files)
{
    ValueFromatter formatter;
    GetMoveFileList(Database(), queryLevel, query, formatter, files);
}

bool Quorvel::GetAEAddress(const std::string& aeTitle, std::string& host, uint16_t& port)
{
    return GetApplicationAddress(Database(), aeTitle, host, port);
}

int Quorvel::OnMppsCreate(const std::string& sopInstanceUID, const std::string& file)
{
    return FileMppsCreate(storagePath, sopInstanceUID, file);
}

int Quorvel::OnMppsSet(const std::string& sopInstanceUID, const std::string& file)
{
    return FileMppsSet(storagePath, sopInstanceUID, file);
}

const char* Quorvel::GetName()
{
    return Database().GetName();
}

bool Quorvel::SendCommitResultOnSameAssociation()
{
    return CommitResultsOnSameAssociation();
}

std::string Quorvel::GetAssociationProfile(const char* callingAE, const char* calledAE)
{
    return GetProfileName(callingAE, calledAE);
}

void Quorvel::GetProfileContexts(const char* profileName, SopReferenceList& contexts)
{
    GetProfileContextList(profileName, contexts);
}

void Quorvel::SetLogStream(std::ostream* stream)
{
    PointPluginLogAt(stream);
    if (GetLogLevel() >= LOG_INFO)
        TK_LOG_INFO(GetName() << " Running.");
}

DcmAssociationConfiguration* Quorvel::GetAssociationConfiguration()
{
    return Database().GetAssociationConfiguration();
}
