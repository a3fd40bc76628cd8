#pragma once

#include <cstdint>
#include <iosfwd>
#include <list>
#include <string>

#include "server/plugin_api/field.h"
#include "server/plugin_api/move_file_record.h"
#include "server/plugin_api/mpps_create_answer.h"
#include "server/plugin_api/mpps_set_answer.h"
#include "server/plugin_api/query_definition.h"
#include "server/plugin_api/results_iterator.h"
#include "toolkit/association/sop_reference_list.h"

class DcmAssociationConfiguration;

// Everything the server asks of its configuration provider. The server and the plug-in are
// built separately and meet through this virtual table: the declaration order is the slot order
// and must not change. Every operation may be called from several threads at once.
class ICorvaneConfiguration {
public:
    virtual ~ICorvaneConfiguration() {}

    // Storage folder without a trailing separator.
    virtual const char* GetStoragePath() = 0;
    virtual const char* GetAETitle() = 0;
    virtual uint16_t GetPort() = 0;
    virtual int GetConnectionTimeout() { return 30; }
    virtual int GetAssociationRequestTimeout() { return 30; }
    virtual int GetDimseCommandTimeout() { return 30; }
    // True: the file was taken over. False or an exception: it is still at its name, refused.
    virtual bool ProcessFile(const std::string& file, const std::string& callingAE, const std::string& calledAE) = 0;
    virtual bool OnStorageCommitRequest(const std::string& callingAE, const std::string& transactionUID,
                                        const SopReferenceList& items) = 0;
    // `committed` and `failed` are the texts of commit_result_text.h.
    virtual bool OnStorageCommitResult(const char* transactionUID, const char* committed, const char* failed,
                                       uint16_t eventTypeID) = 0;
    virtual bool AcceptAssociation(const char* callingAE, const char* calledAE, const char* callingAddress) = 0;
    virtual void OnAssociationEnd() = 0;
    virtual void OnAcceptLoop() = 0;
    virtual int Reserved13() { return 1; }
    // The server reads a result and records its sending on one thread, back to back: a true
    // GetStorageCommitResult is followed by OnStorageCommitResultSent of that transaction, and
    // nothing else of storage commitment on that thread comes between them.
    virtual bool GetStorageCommitResult(const std::string& transactionUID, SopReferenceList& committed,
                                        SopReferenceList& failed) = 0;
    virtual void OnStorageCommitResultSent(const std::string& transactionUID, bool sent) = 0;
    // Null: no result set. The server deletes the iterator before the definition.
    virtual IResultsIterator* Find(const char* callingAE, const std::string& sopClassUID,
                                   const std::string& queryLevel, IQueryDefinition* query) = 0;
    virtual IResultsIterator* FindSubQuery(const char* callingAE, IField* sequenceColumn,
                                           IQueryDefinition* subQuery) = 0;
    virtual void GetMoveFiles(const std::string& sopClassUID, const std::string& queryLevel, IQueryDefinition* query,
                              std::list<MoveFileRecord>& files) = 0;
    virtual bool GetAEAddress(const std::string& aeTitle, std::string& host, uint16_t& port) = 0;
    // Non-zero: accepted, except the refusal of mpps_create_answer.h.
    virtual int OnMppsCreate(const std::string& sopInstanceUID, const std::string& file) { return 0; }
    // Non-zero: accepted, except the refusals of mpps_set_answer.h.
    virtual int OnMppsSet(const std::string& sopInstanceUID, const std::string& file) { return -1; }
    virtual const char* GetName() = 0;
    virtual bool SendCommitResultOnSameAssociation() = 0;
    // Empty: the toolkit's default acceptance.
    virtual std::string GetAssociationProfile(const char* callingAE, const char* calledAE) = 0;
    // Appends (SOP class UID, transfer syntax UID) pairs.
    virtual void GetProfileContexts(const char* profileName, SopReferenceList& contexts) = 0;
    // Null: stop writing there. The stream stays the server's.
    virtual void SetLogStream(std::ostream* stream) = 0;
    // May be null; stays owned by the provider.
    virtual DcmAssociationConfiguration* GetAssociationConfiguration() = 0;
};
