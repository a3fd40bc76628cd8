/*
 * Tests the plugin-facing pieces: the defaults ICorvaneConfiguration gives to operations a
 * provider does not override, and the semicolon-separated text used for storage commitment
 * results. It also covers CreateDirectories, and the UID check and AE-title-to-folder conversion
 * used for per-peer paths. TempDir supplies a scratch directory, and CapturedLog collects log
 * lines, so the warnings of writers that skip items can be counted.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "server/demo/demo_configuration.h"
#include "server/plugin_api/commit_result_text.h"
#include "server/plugin_api/create_directories.h"
#include "server/plugin_api/peer_path.h"
#include "support/test_support.h"

using testsupport::CapturedLog;
using testsupport::TempDir;

namespace {

// Overrides only what the contract leaves pure.
class PureOnlyProvider : public ICorvaneConfiguration {
public:
    // Each stub returns an empty string, zero, false or null. The test below calls only operations
    // not overridden here, so the values it sees come from the interface's own bodies.
    const char* GetStoragePath() override { return ""; }
    const char* GetAETitle() override { return ""; }
    uint16_t GetPort() override { return 0; }
    bool ProcessFile(const std::string&, const std::string&, const std::string&) override { return false; }
    bool OnStorageCommitRequest(const std::string&, const std::string&, const SopReferenceList&) override
    {
        return false;
    }
    bool OnStorageCommitResult(const char*, const char*, const char*, uint16_t) override { return false; }
    bool AcceptAssociation(const char*, const char*, const char*) override { return false; }
    void OnAssociationEnd() override {}
    void OnAcceptLoop() override {}
    bool GetStorageCommitResult(const std::string&, SopReferenceList&, SopReferenceList&) override { return false; }
    void OnStorageCommitResultSent(const std::string&, bool) override {}
    IResultsIterator* Find(const char*, const std::string&, const std::string&, IQueryDefinition*) override
    {
        return nullptr;
    }
    IResultsIterator* FindSubQuery(const char*, IField*, IQueryDefinition*) override { return nullptr; }
    void GetMoveFiles(const std::string&, const std::string&, IQueryDefinition*, std::list<MoveFileRecord>&) override {}
    bool GetAEAddress(const std::string&, std::string&, uint16_t&) override { return false; }
    const char* GetName() override { return ""; }
    bool SendCommitResultOnSameAssociation() override { return false; }
    std::string GetAssociationProfile(const char*, const char*) override { return ""; }
    void GetProfileContexts(const char*, SopReferenceList&) override {}
    void SetLogStream(std::ostream*) override {}
    DcmAssociationConfiguration* GetAssociationConfiguration() override { return nullptr; }
};

}  // namespace

TEST(PluginContract, DefaultsOfAProviderWithOnlyThePureOperations)
{
    PureOnlyProvider provider;
    ICorvaneConfiguration& c = provider;
    // The default bodies give 30 for all three timeouts and 1 for Reserved13. The MPPS hooks
    // answer false for a create and -1 for a set.
    EXPECT_EQ(c.GetConnectionTimeout(), 30);
    EXPECT_EQ(c.GetAssociationRequestTimeout(), 30);
    EXPECT_EQ(c.GetDimseCommandTimeout(), 30);
    EXPECT_EQ(c.Reserved13(), 1);
    EXPECT_FALSE(c.OnMppsCreate("1.2", "f"));
    EXPECT_EQ(c.OnMppsSet("1.2", "f"), -1);
}

TEST(CommitResultText, WrittenTextsReadBackToTheSameItems)
{
    std::vector<CommitResultItem> committed = {{"1.2.840.10008.5.1.4.1.1.2", "1.2.3.1", {}},
                                               {"1.2.840.10008.5.1.4.1.1.4", "1.2.3.2", {}}};
    // 0x0112 is 274 in decimal, which is how the failed text writes the reason.
    std::vector<CommitResultItem> failed = {{"1.2.840.10008.5.1.4.1.1.2", "1.2.3.3", uint16_t(0x0112)}};

    const std::string committedText = WriteCommittedText(committed);
    const std::string failedText = WriteFailedText(failed);
    // Each item becomes class;instance; with a trailing separator, and items follow one another in
    // order.
    EXPECT_EQ(committedText, "1.2.840.10008.5.1.4.1.1.2;1.2.3.1;1.2.840.10008.5.1.4.1.1.4;1.2.3.2;");
    EXPECT_EQ(failedText, "1.2.840.10008.5.1.4.1.1.2;1.2.3.3;274;");

    // Reading splits on ';' and groups the fields in pairs for committed items and in triples for
    // failed ones.
    SopReferenceList pairs = ReadCommittedText(committedText.c_str());
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs.back(), std::make_pair(std::string("1.2.840.10008.5.1.4.1.1.4"), std::string("1.2.3.2")));
    std::vector<FailedCommitItem> triples = ReadFailedText(failedText.c_str());
    ASSERT_EQ(triples.size(), 1u);
    EXPECT_EQ(triples[0].sopInstanceUID, "1.2.3.3");
    EXPECT_EQ(triples[0].failureReason, 274);
}

TEST(CommitResultText, ItemsTheReaderCouldNotPairAreSkippedWithAWarning)
{
    CapturedLog log(LOG_WARNING);
    std::vector<CommitResultItem> items = {
        {"", "1.2.3.1", {}},          // no class
        {"1.2", "", {}},              // no instance
        {"1.2", "1.2;3", {}},         // separator inside
        {"1.2", "1.2.3.4", {}},       // fine, no reason
    };
    // a skipped item must not shift the groups that follow it
    EXPECT_EQ(WriteCommittedText(items), "1.2;1.2.3.4;");
    // The failed writer keeps the one valid item and writes 0 for its absent reason.
    EXPECT_EQ(WriteFailedText(items), "1.2;1.2.3.4;0;");
    // Six warnings: each of the three unusable items is reported once by each of the two writers.
    EXPECT_EQ(log.Lines().size(), 6u) << log.Text();
    EXPECT_TRUE(log.Contains("\tWARNING\t"));
}

TEST(CommitResultText, ReaderEdgeCases)
{
    struct Case {
        const char* text;
        std::vector<uint16_t> reasons;
    } cases[] = {
        {nullptr, {}},
        {"", {}},
        {"1.2;1.3;70000;", {4464}},
        {"1.2;1.3; -1;", {65535}},
        {"1.2;1.3;+12abc;", {12}},
        {"1.2;1.3;none;", {0}},
        {";;1.2;;1.3;;7;;", {7}},             // runs of separators count as one
        {"1.2;1.3;7;1.2;1.4;", {7}},          // an incomplete group at the end is ignored
    };
    // Worked from the cases: 70000 wraps to 70000 - 65536 = 4464, and " -1" becomes 65535.
    // "+12abc" reads its leading 12, and "none" reads as 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        std::vector<FailedCommitItem> items = ReadFailedText(c.text);
        ASSERT_EQ(items.size(), c.reasons.size());
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].sopClassUID, "1.2");
            EXPECT_EQ(items[i].failureReason, c.reasons[i]);
        }
    }
    // Three fields make one pair; the third field is left over and dropped.
    EXPECT_EQ(ReadCommittedText("1.2;1.3;1.4;").size(), 1u);
}

TEST(CreateDirectories, CreatesEveryLevelAndStopsAtAFile)
{
    TempDir dir;
    EXPECT_TRUE(CreateDirectories(dir.File("a/b/c")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("a/b/c")));
    // A trailing slash and levels that already exist still count as success, and so does the empty
    // segment of a double slash.
    EXPECT_TRUE(CreateDirectories(dir.File("a/b/c/")));  // all there already
    EXPECT_TRUE(CreateDirectories(dir.File("a//d")));

    std::ofstream(dir.File("file")).put('x');
    // A plain file in the way fails the call, and file/x is not created beneath it.
    EXPECT_FALSE(CreateDirectories(dir.File("file/x/y")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("file/x")));
}

TEST(PeerPath, OnlyWellFormedUidsAreAccepted)
{
    // 64 characters is the longest UID accepted; the case with one more character is refused.
    const std::string longest(64, '1');
    struct Case {
        std::string uid;
        bool valid;
    } cases[] = {
        {"1.2.840.10008.5.1.4.1.1.2", true},
        {longest, true},
        {longest + "1", false},
        {"", false},
        {".", false},
        {"..", false},
        {"../../x", false},
        {"1.2/3", false},
        {"1..2", false},
        {".1.2", false},
        {"1.2.", false},
        {"1.2a", false},
        {"1.2 ", false},
    };
    // Per the cases, a valid UID holds only digits and single dots, with no leading or trailing
    // dot and no empty component, and has at most 64 characters. That keeps slashes and dot-dot
    // names out.
    for (const Case& c : cases)
        EXPECT_EQ(IsValidUid(c.uid), c.valid) << "'" << c.uid << "'";
}

TEST(PeerPath, AETitlesBecomeOneHarmlessFolderName)
{
    struct Case {
        std::string title;
        std::string folder;
    } cases[] = {
        {"STORESCU", "STORESCU"},
        {"MY AE", "MY AE"},
        {"..", "_."},
        {".hidden", "_hidden"},
        {"../../x", "_._.._x"},
        {"a/b", "a_b"},
        {"a\\b", "a_b"},
        {std::string("a\nb\x7f", 4), "a_b_"},
        {"", "_"},
    };
    // Per the cases, slashes, backslashes and control characters become '_', and only a leading
    // dot becomes '_'. So ".." turns into "_." and "../../x" into "_._.._x", while an empty title
    // becomes "_".
    for (const Case& c : cases)
        EXPECT_EQ(SafeFolderName(c.title), c.folder) << "'" << c.title << "'";
}
