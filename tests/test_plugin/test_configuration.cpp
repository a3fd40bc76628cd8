/*
 * Implements the configuration plug-in that end-to-end tests load: the exported
 * GetCorvaneConfiguration builds one TestConfiguration over the plug-in's own folder, found
 * through dladdr. Each callback reads its answer from the settings, and callbacks that log append
 * their line to calls.log before MaybeThrow, so the log shows a call even when a test makes it
 * throw. Find, FindSubQuery and GetMoveFiles reread their script files on every call, and
 * DescribeKeys flattens the server's query keys into the logged line.
 */
#include "test_configuration.h"

#include <dlfcn.h>
#include <stdio.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "scripted_results.h"
#include "server/plugin_api/commit_result_text.h"
#include "server/plugin_api/plugin_export.h"

namespace {

std::string OwnFolder()
{
    // dladdr on a function of this library gives the path of the loaded plug-in rather than of the
    // executable; "." when that path is unknown or has no directory part.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&OwnFolder), &info) || !info.dli_fname)
        return ".";
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string Describe(const SopReferenceList& items)
{
    std::string text;
    // Each item ends in ",", the form ParseItems reads back: one pair ("1.2", "3.4") gives
    // "1.2|3.4,".
    for (const auto& item : items)
        text += item.first + "|" + item.second + ",";
    return text;
}

SopReferenceList ParseItems(const std::string& text)
{
    // "class|instance,class|instance"
    SopReferenceList items;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        const size_t bar = item.find('|');
        if (bar != std::string::npos)
            items.emplace_back(item.substr(0, bar), item.substr(bar + 1));
    }
    return items;
}

// The keys as "Keyword:type=value" joined by ";", nested definitions in braces, "Keyword:type" without a value.
std::string DescribeKeys(IQueryDefinition* query)
{
    std::string text;
    if (!query)
        return text;
    for (query->MoveFirst(); !query->IsEnd(); query->MoveNext()) {
        IField* key = query->Current();
        if (!text.empty())
            text += ";";
        // Every key logs name and type code; a key with no value stops there, as in "PatientID:3".
        text += std::string(key->Name()) + ":" + std::to_string(key->Type());
        const void* value = key->Value();
        // A sub-query key's value is its nested definition, described recursively in braces; a
        // null one gives "={}".
        if (key->Type() == FieldSubQuery) {
            text += "={" + DescribeKeys(static_cast<IQueryDefinition*>(const_cast<void*>(value))) + "}";
            continue;
        }
        if (!value)
            continue;
        text += "=";
        switch (key->Type()) {
        case FieldLong:
            text += std::to_string(*static_cast<const int32_t*>(value));
            break;
        case FieldUnsignedLong:
            text += std::to_string(*static_cast<const uint32_t*>(value));
            break;
        case FieldShort:
            text += std::to_string(*static_cast<const int16_t*>(value));
            break;
        case FieldUnsignedShort:
            text += std::to_string(*static_cast<const uint16_t*>(value));
            break;
        case FieldDouble: {
            std::ostringstream number;
            // Default stream formatting, six significant digits: 2.5 gives "2.5", 1234567.0 gives
            // "1.23457e+06".
            number << *static_cast<const double*>(value);
            text += number.str();
            break;
        }
        default:
            // A value "ABC" with size 4 logs as "Name:3=ABC#4".
            text += static_cast<const char*>(value);
            // A size that disagrees with the text (padding counted, say) shows.
            if (key->Size() != std::strlen(static_cast<const char*>(value)))
                text += "#" + std::to_string(key->Size());
            break;
        }
    }
    // Rewinds again so the server's own walk over the keys starts at the first one; each nested
    // definition is rewound by its own call.
    query->MoveFirst();
    return text;
}

}  // namespace

// calls.log is opened for appending, so every process that loads the plug-in adds to the same log.
TestConfiguration::TestConfiguration(const std::string& folder)
    : folder_(folder), settings_(folder + "/test-config.ini"), calls_(folder + "/calls.log", std::ios::app)
{
    // A non-empty construct_throw fails construction with that text as the message, before any
    // other setting is read.
    if (!settings_.Get("construct_throw").empty())
        throw std::runtime_error(settings_.Get("construct_throw"));
    storagePath_ = settings_.Get("storage_path", folder + "/storage");
    aeTitle_ = settings_.Get("ae_title", "TESTSCP");
    name_ = settings_.Get("name", "TestConfiguration");
}

void TestConfiguration::Record(const std::string& line)
{
    // The lock keeps lines from concurrent callers whole, and endl flushes so a test reading
    // calls.log sees each line at once.
    std::lock_guard<std::mutex> lock(recordMutex_);
    calls_ << line << std::endl;
}

void TestConfiguration::MaybeThrow(const char* operation)
{
    // Commas around list and name give whole-name matches: throw_in "Find,GetPort" becomes
    // ",Find,GetPort,", which holds ",Find," but not ",FindSubQuery,"; an empty setting matches
    // nothing.
    const std::string list = "," + settings_.Get("throw_in") + ",";
    if (list.find(std::string(",") + operation + ",") != std::string::npos)
        throw std::runtime_error(std::string("test failure in ") + operation);
    // A name with ":other" throws the int 42, an exception outside std::exception.
    if (list.find(std::string(",") + operation + ":other,") != std::string::npos)
        throw 42;
}

const char* TestConfiguration::GetStoragePath()
{
    return storagePath_.c_str();
}

const char* TestConfiguration::GetAETitle()
{
    MaybeThrow("GetAETitle");
    return aeTitle_.c_str();
}

uint16_t TestConfiguration::GetPort()
{
    MaybeThrow("GetPort");
    return static_cast<uint16_t>(settings_.GetInt("port", 11112));
}

int TestConfiguration::GetConnectionTimeout()
{
    MaybeThrow("GetConnectionTimeout");
    return settings_.GetInt("connection_timeout", 30);
}

int TestConfiguration::GetAssociationRequestTimeout()
{
    Record("GetAssociationRequestTimeout");
    MaybeThrow("GetAssociationRequestTimeout");
    return settings_.GetInt("association_request_timeout", 30);
}

bool TestConfiguration::ProcessFile(const std::string& file, const std::string& callingAE,
                                    const std::string& calledAE)
{
    // record_process_file set false drops the line.
    if (settings_.GetBool("record_process_file", true))
        Record("ProcessFile " + file + " " + callingAE + " " + calledAE);
    MaybeThrow("ProcessFile");
    // process_file "false" rejects the file and "keep" accepts it where it is; any other value
    // moves it.
    const std::string mode = settings_.Get("process_file", "move");
    if (mode == "false")
        return false;
    if (mode == "keep")
        return true;
    // Takes the file over: moves it into "stored" under its temporary name.
    const std::string target = storagePath_ + "/stored" + file.substr(file.rfind('/'));
    // For "/tmp/in/abc.tmp" the target is storagePath_ + "/stored/abc.tmp"; the call returns false
    // when rename fails, for example when that folder is missing or on another file system.
    return ::rename(file.c_str(), target.c_str()) == 0;
}

bool TestConfiguration::OnStorageCommitRequest(const std::string& callingAE, const std::string& transactionUID,
                                               const SopReferenceList& items)
{
    Record("OnStorageCommitRequest " + callingAE + " " + transactionUID + " " + Describe(items));
    MaybeThrow("OnStorageCommitRequest");
    return settings_.GetBool("commit_request_answer", true);
}

bool TestConfiguration::OnStorageCommitResult(const char* transactionUID, const char* committed, const char* failed,
                                              uint16_t eventTypeID)
{
    Record(std::string("OnStorageCommitResult ") + transactionUID + " [" + committed + "] [" + failed + "] " +
           std::to_string(eventTypeID));
    MaybeThrow("OnStorageCommitResult");
    return settings_.GetBool("commit_result_answer", true);
}

bool TestConfiguration::AcceptAssociation(const char* callingAE, const char* calledAE, const char* callingAddress)
{
    Record(std::string("AcceptAssociation ") + callingAE + " " + calledAE + " " + callingAddress);
    MaybeThrow("AcceptAssociation");
    return settings_.GetBool("accept_association", true);
}

void TestConfiguration::OnAssociationEnd()
{
    // A worker still busy after its connection has closed.
    const int delayMs = settings_.GetInt("association_end_delay_ms", 0);
    if (delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    // Logged after the delay, so the line marks the end of the wait.
    Record("OnAssociationEnd");
    MaybeThrow("OnAssociationEnd");
}

void TestConfiguration::OnAcceptLoop()
{
    if (settings_.GetBool("record_accept_loop", false))
        Record("OnAcceptLoop");
    MaybeThrow("OnAcceptLoop");
}

bool TestConfiguration::GetStorageCommitResult(const std::string& transactionUID, SopReferenceList& committed,
                                               SopReferenceList& failed)
{
    Record("GetStorageCommitResult " + transactionUID);
    MaybeThrow("GetStorageCommitResult");
    // When unavailable, returns false and leaves both lists as they were.
    if (!settings_.GetBool("commit_result_available", true))
        return false;
    // Both lists use the "class|instance," form; an empty setting gives an empty list.
    committed = ParseItems(settings_.Get("commit_committed"));
    failed = ParseItems(settings_.Get("commit_failed"));
    return true;
}

void TestConfiguration::OnStorageCommitResultSent(const std::string& transactionUID, bool sent)
{
    Record("OnStorageCommitResultSent " + transactionUID + " " + (sent ? "1" : "0"));
}

IResultsIterator* TestConfiguration::Find(const char* callingAE, const std::string& sopClassUID,
                                          const std::string& queryLevel, IQueryDefinition* query)
{
    Record(std::string("Find ") + callingAE + " " + sopClassUID + " " + queryLevel + " " + DescribeKeys(query));
    MaybeThrow("Find");
    // find_null answers with no iterator at all, as against an empty one.
    if (settings_.GetBool("find_null", false))
        return nullptr;
    // Rows of the section named as the level, else of [find]; none: an empty result.
    const ResultSections sections = ReadResultSections(folder_ + "/find-results.txt");
    auto section = sections.find(queryLevel);
    if (section == sections.end())
        section = sections.find("find");
    // find_row_delay_ms and find_throw_at_row pass on to ScriptedResults; 0 turns each off.
    return new ScriptedResults(section == sections.end() ? std::vector<std::string>() : section->second,
                               settings_.GetInt("find_row_delay_ms", 0), settings_.GetInt("find_throw_at_row", 0));
}

IResultsIterator* TestConfiguration::FindSubQuery(const char* callingAE, IField* sequenceColumn,
                                                  IQueryDefinition* subQuery)
{
    Record(std::string("FindSubQuery ") + callingAE + " " + (sequenceColumn ? sequenceColumn->Name() : "") + " " +
           DescribeKeys(subQuery));
    MaybeThrow("FindSubQuery");
    // The column is one of ours: its text names the section.
    const ResultSections sections = ReadResultSections(folder_ + "/find-results.txt");
    auto section = sections.find(sequenceColumn ? sequenceColumn->ToString() : std::string());
    // Unlike Find, an unknown section gives null rather than an empty iterator, with no fallback
    // to [find]; a null column looks up the section named by an empty string.
    if (section == sections.end())
        return nullptr;
    return new ScriptedResults(section->second, 0, 0);
}

void TestConfiguration::GetMoveFiles(const std::string& sopClassUID, const std::string& queryLevel,
                                     IQueryDefinition* query, std::list<MoveFileRecord>& files)
{
    Record("GetMoveFiles " + sopClassUID + " " + queryLevel + " " + DescribeKeys(query));
    MaybeThrow("GetMoveFiles");
    // "move-files.txt": one file a line, "path|SOP class|SOP instance|transfer syntax".
    std::ifstream in(folder_ + "/move-files.txt");
    std::string line;
    // Adds to the caller's list without clearing it.
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        MoveFileRecord record;
        std::getline(fields, record.filePath, '|');
        std::getline(fields, record.sopClassUID, '|');
        std::getline(fields, record.sopInstanceUID, '|');
        std::getline(fields, record.transferSyntaxUID, '|');
        // Blank lines give an empty path and are skipped; missing trailing fields stay empty.
        if (!record.filePath.empty())
            files.push_back(record);
    }
}

bool TestConfiguration::GetAEAddress(const std::string& aeTitle, std::string& host, uint16_t& port)
{
    Record("GetAEAddress " + aeTitle);
    MaybeThrow("GetAEAddress");
    const std::string address = settings_.Get("ae_" + aeTitle);  // host:port
    // The last ':' splits, so "::1:104" gives host "::1" and port 104; with no ':' the call
    // returns false and leaves host and port untouched.
    const size_t colon = address.rfind(':');
    if (colon == std::string::npos)
        return false;
    host = address.substr(0, colon);
    port = static_cast<uint16_t>(std::stoi(address.substr(colon + 1)));
    return true;
}

int TestConfiguration::OnMppsCreate(const std::string& sopInstanceUID, const std::string& file)
{
    Record("OnMppsCreate " + sopInstanceUID + " " + file);
    MaybeThrow("OnMppsCreate");
    return settings_.GetInt("mpps_create_answer", 1);
}

int TestConfiguration::OnMppsSet(const std::string& sopInstanceUID, const std::string& file)
{
    Record("OnMppsSet " + sopInstanceUID + " " + file);
    MaybeThrow("OnMppsSet");
    return settings_.GetInt("mpps_set_answer", 1);
}

const char* TestConfiguration::GetName()
{
    return name_.c_str();
}

bool TestConfiguration::SendCommitResultOnSameAssociation()
{
    Record("SendCommitResultOnSameAssociation");
    // No MaybeThrow here, so throw_in cannot make this call fail.
    return settings_.GetBool("commit_on_same_association", false);
}

std::string TestConfiguration::GetAssociationProfile(const char* callingAE, const char* calledAE)
{
    // Can be made to throw; otherwise names no profile.
    MaybeThrow("GetAssociationProfile");
    return std::string();
}

void TestConfiguration::GetProfileContexts(const char*, SopReferenceList&) {}

void TestConfiguration::SetLogStream(std::ostream* stream)
{
    Record(std::string("SetLogStream ") + (stream ? "stream" : "null"));
}

DcmAssociationConfiguration* TestConfiguration::GetAssociationConfiguration()
{
    return nullptr;
}

CORVANE_PLUGIN_EXPORT ICorvaneConfiguration* GetCorvaneConfiguration()
{
    // A function-local static: the first call builds the one configuration and later calls return
    // it, never deleted; if construction throws, the static stays uninitialised and the next call
    // tries again.
    static TestConfiguration* configuration = new TestConfiguration(OwnFolder());
    return configuration;
}
