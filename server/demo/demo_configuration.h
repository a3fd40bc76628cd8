#pragma once

#include "server/plugin_api/corvane_configuration.h"

// The configuration the server runs with when no plug-in is loaded: accepts every peer, files
// every received object under <storage>/<called AE>/<calling AE>/<study>/<series>/<instance>.dcm
// and answers no query, retrieval, MPPS or storage-commitment request. Stateless, so any number
// of workers may call it at once.
class CorvaneDemo : public ICorvaneConfiguration {
public:
    constexpr CorvaneDemo() noexcept {}
    ~CorvaneDemo() override {}

    const char* GetStoragePath() override;
    const char* GetAETitle() override;
    uint16_t GetPort() override;
    bool ProcessFile(const std::string& file, const std::string& callingAE, const std::string& calledAE) override;
    bool OnStorageCommitRequest(const std::string& callingAE, const std::string& transactionUID,
                                const SopReferenceList& items) override;
    bool OnStorageCommitResult(const char* transactionUID, const char* committed, const char* failed,
                               uint16_t eventTypeID) override;
    bool AcceptAssociation(const char* callingAE, const char* calledAE, const char* callingAddress) override;
    void OnAssociationEnd() override;
    void OnAcceptLoop() override;
    bool GetStorageCommitResult(const std::string& transactionUID, SopReferenceList& committed,
                                SopReferenceList& failed) override;
    void OnStorageCommitResultSent(const std::string& transactionUID, bool sent) override;
    IResultsIterator* Find(const char* callingAE, const std::string& sopClassUID, const std::string& queryLevel,
                           IQueryDefinition* query) override;
    IResultsIterator* FindSubQuery(const char* callingAE, IField* sequenceColumn, IQueryDefinition* subQuery) override;
    void GetMoveFiles(const std::string& sopClassUID, const std::string& queryLevel, IQueryDefinition* query,
                      std::list<MoveFileRecord>& files) override;
    bool GetAEAddress(const std::string& aeTitle, std::string& host, uint16_t& port) override;
    const char* GetName() override;
    bool SendCommitResultOnSameAssociation() override;
    std::string GetAssociationProfile(const char* callingAE, const char* calledAE) override;
    void GetProfileContexts(const char* profileName, SopReferenceList& contexts) override;
    void SetLogStream(std::ostream* stream) override;
    DcmAssociationConfiguration* GetAssociationConfiguration() override;

    virtual int Reserved28();
    virtual int Reserved29();
};

// The process's one demonstration configuration; constant-initialised, so it is ready before
// any code runs.
extern CorvaneDemo demoConfiguration;
