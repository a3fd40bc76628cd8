#pragma once

#include <string>

#include "server/plugin_api/corvane_configuration.h"

// The plug-in's configuration object: the server's settings and decisions, taken from the database.
// Only the storage path, the AE title and two switches are kept from construction; everything else
// is read from the database at every call.
class Quorvel : public ICorvaneConfiguration {
public:
    // Opens the database, starts the log file when "dicom_log" asks for it and checks the storage
    // path and the AE title. A failure is printed, reported as event 102 and thrown on.
    Quorvel();
    ~Quorvel() override;
    Quorvel(const Quorvel&) = delete;
    Quorvel& operator=(const Quorvel&) = delete;

    const char* GetStoragePath() override;
    const char* GetAETitle() override;
    uint16_t GetPort() override;
    int GetConnectionTimeout() override;
    int GetAssociationRequestTimeout() override;
    int GetDimseCommandTimeout() override;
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
    int OnMppsCreate(const std::string& sopInstanceUID, const std::string& file) override;
    int OnMppsSet(const std::string& sopInstanceUID, const std::string& file) override;
    const char* GetName() override;
    bool SendCommitResultOnSameAssociation() override;
    std::string GetAssociationProfile(const char* callingAE, const char* calledAE) override;
    void GetProfileContexts(const char* profileName, SopReferenceList& contexts) override;
    void SetLogStream(std::ostream* stream) override;
    DcmAssociationConfiguration* GetAssociationConfiguration() override;

    // "site_options" was "kbz" at construction: private-tag values go into the instance records.
    bool SiteOption() const { return siteOption; }

private:
    void Initialize();

    bool saveImage;
    bool siteOption;
    std::string storagePath;
    std::string aeTitle;
};
