/*
 * Declares the test configuration, which answers every ICorvaneConfiguration callback from a
 * TestSettings built from test-config.ini in its folder and keeps a call log in calls.log beside
 * it. Storage path, AE title and name are read once at construction; every other answer is looked
 * up in the settings at each call, and Settings() hands that same TestSettings to code holding the
 * object.
 */
#pragma once

#include <fstream>
#include <mutex>
#include <string>

#include "server/plugin_api/corvane_configuration.h"
#include "test_settings.h"

// A configuration for end-to-end tests and benchmarks: answers from "test-config.ini" beside
// the plug-in, every call written as one line to "calls.log" in the same folder.
class TestConfiguration : public ICorvaneConfiguration {
public:
    // `folder` holds test-config.ini, calls.log and the script files; throws std::runtime_error
    // when construct_throw is set.
    explicit TestConfiguration(const std::string& folder);

    const char* GetStoragePath() override;
    const char* GetAETitle() override;
    uint16_t GetPort() override;
    int GetConnectionTimeout() override;
    int GetAssociationRequestTimeout() override;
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

    TestSettings& Settings() { return settings_; }

private:
    // Appends one line to calls_ under recordMutex_.
    void Record(const std::string& line);
    // Throws when the settings name this operation in "throw_in".
    void MaybeThrow(const char* operation);

    // Kept so Find, FindSubQuery and GetMoveFiles can reread their files on every call.
    std::string folder_;
    TestSettings settings_;
    // Serialises writes to calls_.
    std::mutex recordMutex_;
    std::ofstream calls_;
    std::mutex textMutex_;
    // Read once at construction; ProcessFile moves accepted files into its "stored" subfolder.
    std::string storagePath_;
    std::string aeTitle_;
    std::string name_;
};
