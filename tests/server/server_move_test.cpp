/*
 * Tests the server's C-MOVE handling end to end against DCMTK tools. Each test starts a ServerRun
 * and a storescp Destination that stands as the move target "STORE". It registers that
 * destination's address in the settings and writes a move-files.txt list through MoveFiles, all
 * before calling Move. Move runs movescu and hands its debug output to ParseResponses, and
 * Describe flattens the responses into one string so a whole exchange is compared at once. The
 * other side is checked through the server's recorded calls and events and through the files and
 * log of the destination.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "server_run.h"

using servertest::Eventually;
using servertest::ServerRun;

namespace fs = std::filesystem;

namespace {

// Written as the SOP class of every listed file; kStudyRootMove appears in the GetMoveFiles call
// line that the server records.
const char* const kCT = "1.2.840.10008.5.1.4.1.1.2";
const char* const kStudyRootMove = "1.2.840.10008.5.1.4.1.2.2.2";

// One C-MOVE response as movescu reports it; -1 for a counter that was not sent.
struct MoveResponse {
    unsigned status = 0;
    // A counter stays -1 when movescu prints "none" for it or prints no line for it, as in the
    // final responses of the expected strings.
    int remaining = -1, completed = -1, failed = -1, warning = -1;
    std::string failedInstances;
    std::string errorComment;
};

// The colon is searched for from index 3 onward, and the value starts two characters past it,
// skipping the colon and one space. "none" maps to -1; any other text goes through std::stoi,
// which throws if it is not numeric.
int Counter(const std::string& line)
{
    const std::string value = line.substr(line.find(':', 3) + 2);
    return value == "none" ? -1 : std::stoi(value);
}

// The responses in movescu's debug output.
std::vector<MoveResponse> ParseResponses(const std::string& output)
{
    // A line with both "Move Response" and "Received" opens a new response, and every later field
    // line fills that one until the next header. Lines before the first header are skipped.
    std::vector<MoveResponse> responses;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (line.find("Move Response") != std::string::npos && line.find("Received") != std::string::npos)
            responses.emplace_back();
        if (responses.empty())
            continue;
        // A repeated field line overwrites the earlier value in the same response.
        MoveResponse& r = responses.back();
        if (line.find("Remaining Suboperations") != std::string::npos)
            r.remaining = Counter(line);
        else if (line.find("Completed Suboperations") != std::string::npos)
            r.completed = Counter(line);
        else if (line.find("Failed Suboperations") != std::string::npos)
            r.failed = Counter(line);
        else if (line.find("Warning Suboperations") != std::string::npos)
            r.warning = Counter(line);
        else if (line.find("DIMSE Status") != std::string::npos)
            r.status = std::stoul(line.substr(line.find("0x")), nullptr, 16);
        else if (line.find("(0008,0058) UI [") != std::string::npos)
            r.failedInstances = line.substr(line.find('[') + 1, line.find(']') - line.find('[') - 1);
        else if (line.find("(0000,0902) LO [") != std::string::npos)
            r.errorComment = line.substr(line.find('[') + 1, line.rfind(']') - line.find('[') - 1);
    }
    return responses;
}

// Each response becomes "status(remaining,completed,failed,warning)[failed]{comment} " with the
// status in lowercase hex and no prefix. For example, status 0xFF00 with counters 2,1,0,0 gives
// "ff00(2,1,0,0) ". The stream switches back to decimal so that -1 counters print as -1, and empty
// instance lists or comments add no brackets.
std::string Describe(const std::vector<MoveResponse>& responses)
{
    std::ostringstream text;
    for (const MoveResponse& r : responses)
        text << std::hex << r.status << std::dec << "(" << r.remaining << "," << r.completed << "," << r.failed << ","
             << r.warning << ")" << (r.failedInstances.empty() ? "" : "[" + r.failedInstances + "]")
             << (r.errorComment.empty() ? "" : "{" + r.errorComment + "}") << " ";
    return text.str();
}


// DCMTK's storescp as the move destination "STORE".
class Destination {
public:
    // Picks a free port and creates "in" in the temporary folder. It then starts storescp with AE
    // title STORE writing there, with any extra options placed before the port. Listening is
    // expected before the constructor returns, so a move can reach it at once.
    explicit Destination(const std::string& options = std::string()) : port_(testsupport::FreePort())
    {
        fs::create_directories(dir_.File("in"));
        process_ = std::make_unique<testsupport::BackgroundProcess>("storescp -v -aet STORE -od " + dir_.File("in") +
                                                                    " " + options + " " + std::to_string(port_));
        EXPECT_TRUE(testsupport::AwaitListens(process_->Pid(), port_)) << process_->Output();
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Sorted so the comparison does not depend on directory iteration order.
    std::vector<std::string> Received() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_.File("in")))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string Output() const { return process_->Output(); }

private:
    testsupport::TempDir dir_;
    unsigned short port_;
    // Declared last, so the process is destroyed before dir_, the folder it writes into.
    std::unique_ptr<testsupport::BackgroundProcess> process_;
};

// Images to move and the list the configuration answers with; "missing" entries name no file.
class MoveFiles {
public:
    // Each call appends one line "path|class|instance|transfer syntax" in call order. With present
    // false, no file is written at the path and the transfer syntax field is left empty.
    void Add(const std::string& instance, bool present = true)
    {
        testsupport::TestImage image;
        image.sopInstanceUID = instance;
        const std::string path = dir_.File(instance + ".dcm");
        if (present) {
            EXPECT_TRUE(testsupport::WriteTestImage(path, image));
        }
        list_ += path + "|" + kCT + "|" + instance + "|" + (present ? image.transferSyntaxUID : "") + "\n";
    }
    // Replaces move-files.txt in the server folder; the temporary stream flushes and closes at the
    // end of the statement.
    void WriteTo(const ServerRun& server) const { std::ofstream(server.Folder() + "/move-files.txt") << list_; }

private:
    testsupport::TempDir dir_;
    std::string list_;
};

// Runs movescu as PEER calling TESTSCP with STORE as the move destination, using study root (-S)
// and debug output (-d). Its stderr is merged into the captured output so the parser sees every
// line. An empty level leaves out the QueryRetrieveLevel key entirely.
std::vector<MoveResponse> Move(const ServerRun& server, const std::string& options = std::string(),
                               const std::string& level = "STUDY")
{
    const auto run = testsupport::Run("movescu -d -S -aet PEER -aec TESTSCP -aem STORE -to 5 -ta 5 -td 20 " +
                                      (level.empty() ? std::string() : "-k QueryRetrieveLevel=" + level) +
                                      " -k StudyInstanceUID=1.2.3 " + options + " " + server.Peer() + " 2>&1");
    std::vector<MoveResponse> responses = ParseResponses(run.output);
    EXPECT_FALSE(responses.empty()) << run.output;
    return responses;
}

}  // namespace

// Three files yield one response after each store: remaining goes 2,1,0 while completed goes
// 1,2,3. The final response has status 0 and remaining -1, since that counter is not sent.
TEST(ServerMove, EveryFileReachesTheDestinationWithCountersAfterEach)
{
    Destination destination;
    ServerRun server;
    ASSERT_TRUE(server.AwaitListening()) << server.Output();
    server.WriteSettings({{"ae_STORE", destination.Address()}});
    MoveFiles files;
    for (const char* instance : {"1.2.3.1", "1.2.3.2", "1.2.3.3"})
        files.Add(instance);
    files.WriteTo(server);

    const std::vector<MoveResponse> responses = Move(server);
    // The whole exchange is compared as one Describe string.
    EXPECT_EQ(Describe(responses), "ff00(2,1,0,0) ff00(1,2,0,0) ff00(0,3,0,0) 0(-1,3,0,0) ");
    EXPECT_EQ(destination.Received(), (std::vector<std::string>{"CT.1.2.3.1", "CT.1.2.3.2", "CT.1.2.3.3"}));
    // The file list is asked for once, with the study-root class, the level and the one key
    // StudyInstanceUID.
    EXPECT_EQ(server.CountCalls("GetMoveFiles " + std::string(kStudyRootMove) + " STUDY StudyInstanceUID:3=1.2.3"),
              1);
    EXPECT_EQ(server.CountCalls("GetAEAddress STORE"), 1);
    // The destination's log must show the sub-association released, not left open.
    EXPECT_TRUE(Eventually([&] { return destination.Output().find("Association Release") != std::string::npos; }))
        << destination.Output();
}

TEST(ServerMove, FailedSubOperationsAreCountedAndListedInTheFinalResponse)
{
    struct Case {
        std::vector<std::pair<const char*, bool>> files;  // instance, present
        bool reachable;
        const char* expected;
    } cases[] = {
        {{{"1.2.3.1", true}, {"1.2.3.9", false}, {"1.2.3.3", true}},
         true,
         "ff00(2,1,0,0) ff00(1,1,1,0) ff00(0,2,1,0) b000(-1,2,1,0)[1.2.3.9] "},
        {{{"1.2.3.8", false}, {"1.2.3.9", false}},
         true,
         "ff00(1,0,1,0) ff00(0,0,2,0) a702(-1,0,2,0)[1.2.3.8\\1.2.3.9]{None of the 2 files could be sent} "},
        {{{"1.2.3.1", true}, {"1.2.3.2", true}}, false, "c000(-1,0,2,0)[1.2.3.1\\1.2.3.2]{Cannot connect to move destination STORE} "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Destination destination;
        ServerRun server;
        ASSERT_TRUE(server.AwaitListening()) << server.Output();
        // A port from FreePort on which nothing is started, used when the case wants the
        // destination unreachable.
        const std::string unreachable = "127.0.0.1:" + std::to_string(testsupport::FreePort());
        server.WriteSettings({{"ae_STORE", c.reachable ? destination.Address() : unreachable}});
        MoveFiles files;
        for (const auto& file : c.files)
            files.Add(file.first, file.second);
        files.WriteTo(server);
        EXPECT_EQ(Describe(Move(server)), c.expected);
    }
}

// None of these cases may open an association to the destination. The file list is written even
// when it is empty, so the "empty list" case still finds the file.
TEST(ServerMove, NothingToSendOrNowhereToSendMakesNoConnection)
{
    struct Case {
        const char* name;
        bool knownDestination;
        bool withFiles;
        const char* level;
        const char* expected;
    } cases[] = {
        {"unknown destination", false, true, "STUDY", "a801(-1,0,0,0){Move destination unknown: STORE} "},
        {"empty list", true, false, "STUDY", "0(-1,0,0,0) "},
        {"no query level", true, true, "", "c000(-1,0,0,0){No Query/Retrieve Level} "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Destination destination;
        ServerRun server;
        ASSERT_TRUE(server.AwaitListening()) << server.Output();
        if (c.knownDestination)
            server.WriteSettings({{"ae_STORE", destination.Address()}});
        MoveFiles files;
        if (c.withFiles)
            files.Add("1.2.3.1");
        files.WriteTo(server);
        EXPECT_EQ(Describe(Move(server, "", c.level)), c.expected);
        // *c.level is nonzero only for a non-empty level, so GetMoveFiles is expected once except
        // when no level is sent.
        EXPECT_EQ(server.CountCalls("GetMoveFiles"), *c.level ? 1 : 0);
        EXPECT_EQ(destination.Output().find("Association Received"), std::string::npos) << destination.Output();
    }
}

// Four files and a one-second store make sure files are still left when the cancel arrives. The
// last response must carry remaining of at least 1, and remaining plus completed must equal 4, so
// no file counted as failed.
TEST(ServerMove, CancelReleasesTheSubAssociation)
{
    // Each store takes a second, so the cancel arrives while files are left.
    Destination destination("--sleep-after 1");
    ServerRun server;
    ASSERT_TRUE(server.AwaitListening()) << server.Output();
    server.WriteSettings({{"ae_STORE", destination.Address()}});
    MoveFiles files;
    for (const char* instance : {"1.2.3.1", "1.2.3.2", "1.2.3.3", "1.2.3.4"})
        files.Add(instance);
    files.WriteTo(server);

    const std::vector<MoveResponse> responses = Move(server, "--cancel 1");
    ASSERT_GE(responses.size(), 2u);
    const MoveResponse& last = responses.back();
    EXPECT_EQ(last.status, 0xFE00u) << Describe(responses);
    EXPECT_GE(last.remaining, 1) << Describe(responses);
    EXPECT_EQ(last.remaining + last.completed, 4) << Describe(responses);
    // The release is awaited before counting received files, so every completed store is already
    // on disk.
    EXPECT_TRUE(Eventually([&] { return destination.Output().find("Association Release") != std::string::npos; }))
        << destination.Output();
    EXPECT_EQ(destination.Received().size(), static_cast<size_t>(last.completed));
}

// One server handles both cases. After each failure throw_in is cleared and a plain move must
// succeed again, so a failure does not stop the server.
TEST(ServerMove, FailingConfigurationAnswersUnableToProcessAndTheNextMoveWorks)
{
    Destination destination;
    ServerRun server;
    ASSERT_TRUE(server.AwaitListening()) << server.Output();
    MoveFiles files;
    files.Add("1.2.3.1");
    files.WriteTo(server);
    // A failing file list is told with its reason and the association goes on; anything else fails the
    // association, which its worker reports.
    const struct {
        const char* operation;
        const char* answer;
        bool event;
    } cases[] = {
        {"GetMoveFiles", "c000(-1,0,0,0){test failure in GetMoveFiles} ", false},
        {"GetAEAddress", "c000(-1,0,0,0){The request could not be processed} ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        server.WriteSettings({{"ae_STORE", destination.Address()}, {"throw_in", c.operation}});
        EXPECT_EQ(Describe(Move(server)), c.answer);
        if (c.event) {
            unsigned id = server.NextEvent().id;
            // Reads events until id 117 or an id of 0, whichever comes first.
            while (id != 0 && id != 117)
                id = server.NextEvent().id;
            EXPECT_EQ(id, 117u) << "the association's worker reports the failure";
        } else {
            EXPECT_TRUE(Eventually([&] {
                return server.Output().find("C-MOVE failed: test failure in GetMoveFiles") != std::string::npos;
            })) << server.Output();
        }

        server.WriteSettings({{"throw_in", ""}});
        EXPECT_EQ(Describe(Move(server)), "ff00(0,1,0,0) 0(-1,1,0,0) ");
    }
}
