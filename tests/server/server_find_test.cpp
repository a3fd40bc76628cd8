/*
 * Runs the real server against findscu and checks C-FIND end to end. Each test writes
 * find-results.txt into the server's folder; its bracketed sections hold the rows the server's
 * configuration returns. A test then queries with -k keys or with a query file made by dump2dcm,
 * and reads back the response identifiers findscu writes with -X. The checks cover both the
 * responses and the Find and FindSubQuery calls the server records, which show the keys as they
 * reached the configuration.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcelem.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "server_run.h"

using servertest::Eventually;
using servertest::ServerRun;

namespace fs = std::filesystem;

namespace {

const char* const kAbsent = "<absent>";
// Standard C-FIND SOP class UIDs for patient root, study root and modality worklist; the server's
// recorded Find call must name the one the peer used.
const char* const kPatientRootFind = "1.2.840.10008.5.1.4.1.2.1.1";
const char* const kStudyRootFind = "1.2.840.10008.5.1.4.1.2.2.1";
const char* const kWorklistFind = "1.2.840.10008.5.1.4.31";

struct FindRun {
    testsupport::ProcessResult process;
    std::vector<std::unique_ptr<DcmFileFormat>> responses;  // the identifiers, in order
    // Searches findscu's output, which includes its stderr because the command line redirects it.
    bool Says(const std::string& text) const { return process.output.find(text) != std::string::npos; }
};

// findscu against the server; every response identifier is kept.
FindRun Find(const ServerRun& server, const std::string& options, const std::string& queryFile = std::string())
{
    // A fresh directory for each call, so files from an earlier query never count as responses to
    // this one.
    testsupport::TempDir out;
    FindRun run;
    // PEER is the calling title the server records in each call, and TESTSCP is the called title
    // the responses carry as RetrieveAETitle; -X with -od writes each response identifier to a
    // file there.
    run.process = testsupport::Run("findscu -v -aet PEER -aec TESTSCP -to 5 -ta 5 -td 10 -X -od " + out.Path() + " " +
                                   options + " " + server.Peer() + " " + queryFile + " 2>&1");
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(out.Path()))
        files.push_back(entry.path().string());
    // directory_iterator gives no set order, so the names are sorted to fix the order in which
    // responses are kept.
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
        run.responses.push_back(std::make_unique<DcmFileFormat>());
        // A file that fails to load still leaves its entry, so the response count stays equal to
        // the number of files.
        EXPECT_TRUE(run.responses.back()->loadFile(file.c_str()).good()) << file;
    }
    return run;
}

std::string Value(DcmItem& item, const DcmTagKey& tag)
{
    DcmElement* element = nullptr;
    if (item.findAndGetElement(tag, element).bad())
        return kAbsent;
    OFString text;
    element->getOFStringArray(text);
    return text.c_str();
}

std::string Value(DcmFileFormat& response, const DcmTagKey& tag)
{
    return Value(*response.getDataset(), tag);
}

void WriteFile(const std::string& path, const std::string& text)
{
    // The stream is a temporary, so the text is flushed and the file closed before the next
    // statement runs.
    std::ofstream(path) << text;
}

// A query file made from dcmdump text.
std::string QueryFile(const testsupport::TempDir& dir, const std::string& dump)
{
    WriteFile(dir.File("query.txt"), dump);
    const auto made = testsupport::Run("dump2dcm " + dir.File("query.txt") + " " + dir.File("query.dcm") + " 2>&1");
    // On failure the path is still returned; only the expectation marks the test as failed.
    EXPECT_EQ(made.exitCode, 0) << made.output;
    return dir.File("query.dcm");
}

// The last Find call.
std::string FindCall(const ServerRun& server)
{
    std::string last;
    for (const std::string& call : server.Calls())
        if (call.compare(0, 5, "Find ") == 0)
            last = call;
    return last;
}

// Rows per query level. Some values probe the server: the WRONG level and title must be
// overwritten, StudyDescription without a value must come back empty, and 2024-02-30 must come
// back as an empty StudyDate. Texts such as 1970-01-02 and 08:30:05 must come back in DICOM form.
const char* const kLevelRows =
    "[PATIENT]\n"
    "PatientName:3=Doe^John|PatientID:4=12345|PatientBirthDate:3=1970-01-02|NumberOfPatientRelatedStudies:4=2\n"
    "[STUDY]\n"
    "StudyInstanceUID:3=1.2.3|StudyDate:3=2024-03-15|StudyTime:2=08:30:05|NumberOfStudyRelatedInstances:4=12|"
    "StudyDescription:3|QueryRetrieveLevel:3=WRONG|RetrieveAETitle:3=WRONG|Foo:3=x\n"
    "StudyInstanceUID:3=1.2.4|StudyDate:3=2024-02-30\n"
    "[SERIES]\n"
    "SeriesInstanceUID:3=1.2.3.1|SeriesNumber:10=7|Modality:3=CT\n"
    "[IMAGE]\n"
    "SOPInstanceUID:3=1.2.3.1.1|Rows:3=512|InstanceNumber:4=3|AcquisitionDateTime:8=2024-03-15 08:30:05\n";

}  // namespace

TEST(ServerFind, EachLevelAnswersConvertedRowsStampedWithLevelAndOurTitle)
{
    struct Expected {
        DcmTagKey tag;
        const char* value;
    };
    struct Case {
        const char* model;
        const char* sopClass;
        const char* level;
        std::vector<std::vector<Expected>> responses;
    } cases[] = {
        {"-P", kPatientRootFind, "PATIENT",
         {{{DCM_PatientName, "Doe^John"},
           {DCM_PatientID, "12345"},
           {DCM_PatientBirthDate, "19700102"},
           {DCM_NumberOfPatientRelatedStudies, "2"}}}},
        {"-S", kStudyRootFind, "STUDY",
         {{{DCM_StudyDate, "20240315"},
           {DCM_StudyTime, "083005"},
           {DCM_NumberOfStudyRelatedInstances, "12"},
           {DCM_StudyDescription, ""}},
          {{DCM_StudyInstanceUID, "1.2.4"}, {DCM_StudyDate, ""}}}},
        {"-S", kStudyRootFind, "SERIES", {{{DCM_SeriesNumber, "7"}, {DCM_Modality, "CT"}}}},
        {"-S", kStudyRootFind, "IMAGE",
         {{{DCM_Rows, "512"}, {DCM_InstanceNumber, "3"}, {DCM_AcquisitionDateTime, "20240315083005"}}}},
    };
    ServerRun server;
    ASSERT_TRUE(server.AwaitListening()) << server.Output();
    // Written once the server listens; every query in the loop below is answered from it.
    WriteFile(server.Folder() + "/find-results.txt", kLevelRows);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // The server answers the keys asked for: each one the case looks at.
        std::string keys = " -k PatientName=D* -k StudyDate=20240101-20241231";
        for (const std::vector<Expected>& response : c.responses)
            for (const Expected& expected : response)
                if (expected.tag != DCM_StudyDate && expected.tag != DCM_PatientName)
                    keys += " -k " + std::string(expected.tag.toString().c_str()).substr(1, 9);
        FindRun run = Find(server, std::string(c.model) + " -k QueryRetrieveLevel=" + c.level + keys);
        EXPECT_TRUE(run.Says("Received Final Find Response (Success)")) << run.process.output;
        // The STUDY section has two rows and so gives two responses; each other level has one row.
        ASSERT_EQ(run.responses.size(), c.responses.size()) << run.process.output;
        for (size_t i = 0; i < c.responses.size(); ++i) {
            DcmFileFormat& response = *run.responses[i];
            // The server stamps the level and its own title on every response, overriding the
            // WRONG values in the study row.
            EXPECT_EQ(Value(response, DCM_QueryRetrieveLevel), c.level);
            EXPECT_EQ(Value(response, DCM_RetrieveAETitle), "TESTSCP");
            for (const Expected& expected : c.responses[i])
                EXPECT_EQ(Value(response, expected.tag), expected.value) << expected.tag.toString();
        }
        const std::string call = FindCall(server);
        // find returns 0 only when the call starts with the peer's title, the SOP class, the level
        // and the StudyDate key.
        EXPECT_EQ(call.find(std::string("Find PEER ") + c.sopClass + " " + c.level + " StudyDate:1=20240101-20241231;"),
                  0u)
            << call;
        EXPECT_NE(call.find(";PatientName:3=D*;"), std::string::npos) << call;
    }
}

TEST(ServerFind, TextKeysReachTheConfigurationWithoutTheirPadding)
{
    ServerRun server;
    ASSERT_TRUE(server.AwaitListening()) << server.Output();
    // Odd lengths: the peer pads texts with a blank and UIDs with a NUL.
    FindRun run = Find(server, "-S -k QueryRetrieveLevel=STUDY -k PatientName=DOE -k StudyInstanceUID=1.2.3 "
                               "-k ModalitiesInStudy=CT\\\\MR -k StudyDate=20240101-20241231 -k StudyTime=0800-10");
    EXPECT_TRUE(run.Says("Received Final Find Response (Success)")) << run.process.output;
    // DOE (3 characters), 1.2.3 (5) and 0800-10 (7) all have odd lengths and come back unpadded.
    // The shell turns the doubled backslash into one, so ModalitiesInStudy goes with two values,
    // CT and MR, and keeps its separator in the call.
    EXPECT_EQ(FindCall(server), std::string("Find PEER ") + kStudyRootFind +
                                    " STUDY StudyDate:1=20240101-20241231;StudyTime:2=0800-10;ModalitiesInStudy:3=CT\\MR;"
                                    "PatientName:3=DOE;StudyInstanceUID:3=1.2.3");
}

TEST(ServerFind, WorklistRangesReachTheConfigurationFoldedAndLeaveTheResponses)
{
    ServerRun server;
    ASSERT_TRUE(server.AwaitListening()) << server.Output();
    // Each worklist row names a section for its step sequence; steps has two rows, while "nothing"
    // is no section in the file.
    WriteFile(server.Folder() + "/find-results.txt",
              "[find]\n"
              "PatientName:3=Doe^John|AccessionNumber:4=777|ScheduledProcedureStepSequence:7=steps\n"
              "PatientName:3=Roe^Jane|ScheduledProcedureStepSequence:7=nothing\n"
              "[steps]\n"
              "Modality:3=MR|ScheduledProcedureStepStartDate:1=2024-01-05|ScheduledProcedureStepStartTime:2=09:00:00|"
              "ScheduledProcedureStepStartDateTime:8=2024-01-05 09:00:00|DateTime:8=2024-01-05 10:00:00\n"
              "Modality:3=MR|ScheduledProcedureStepStartDate:3=2024/01/06\n");
    testsupport::TempDir dir;
    // One step item with start and end date and time ranges, alongside empty AccessionNumber and
    // PatientName keys.
    const std::string query = QueryFile(dir,
                                        "(0008,0050) SH []\n"
                                        "(0010,0010) PN []\n"
                                        "(0040,0100) SQ (Sequence with explicit length #=1)\n"
                                        "  (fffe,e000) na (Item with explicit length #=5)\n"
                                        "    (0008,0060) CS [MR]\n"
                                        "    (0040,0002) DA [20240101-20240131]\n"
                                        "    (0040,0003) TM [080000-170000]\n"
                                        "    (0040,0004) DA [20240101-20240131]\n"
                                        "    (0040,0005) TM [090000-180000]\n"
                                        "  (fffe,e00d) na (ItemDelimitationItem for re-encoding)\n"
                                        "(fffe,e0dd) na (SequenceDelimitationItem for re-encoding)\n");
    FindRun run = Find(server, "-W", query);
    EXPECT_TRUE(run.Says("Received Final Find Response (Success)")) << run.process.output;

    // The start date and time ranges fold into one StartDateTime range: 20240101 with 080000 gives
    // 20240101080000, and 20240131 with 170000 gives 20240131170000. The end pair folds into
    // DateTime the same way, and each folded key stays in the list without a value.
    const std::string steps = "Modality:3=MR;ScheduledProcedureStepStartDate:1;ScheduledProcedureStepStartTime:2;"
                              "ScheduledProcedureStepEndDate:1;ScheduledProcedureStepEndTime:2;"
                              "ScheduledProcedureStepStartDateTime:8=20240101080000-20240131170000;"
                              "DateTime:8=20240101090000-20240131180000";
    // No level was sent, so the level field between the SOP class and the keys is empty, which
    // leaves two spaces.
    EXPECT_EQ(FindCall(server), std::string("Find PEER ") + kWorklistFind +
                                    "  AccessionNumber:3;PatientName:3;ScheduledProcedureStepSequence:7={" + steps +
                                    "}");
    // One sub-query per top-level row, each with the same folded step keys.
    EXPECT_EQ(server.CountCalls("FindSubQuery PEER ScheduledProcedureStepSequence " + steps), 2);

    ASSERT_EQ(run.responses.size(), 2u) << run.process.output;
    DcmDataset& first = *run.responses[0]->getDataset();
    EXPECT_EQ(Value(first, DCM_AccessionNumber), "777");
    EXPECT_EQ(Value(first, DCM_QueryRetrieveLevel), kAbsent) << "no level asked, none stamped";
    EXPECT_EQ(Value(first, DCM_RetrieveAETitle), kAbsent);
    DcmSequenceOfItems* items = nullptr;
    ASSERT_TRUE(first.findAndGetSequence(DCM_ScheduledProcedureStepSequence, items).good());
    ASSERT_EQ(items->card(), 2u);
    DcmItem& step = *items->getItem(0);
    EXPECT_EQ(Value(step, DCM_ScheduledProcedureStepStartDate), "20240105");
    EXPECT_EQ(Value(step, DCM_ScheduledProcedureStepStartTime), "090000");
    // The step rows hold a StartDateTime and a DateTime, but the peer sent neither key, so neither
    // reaches the response.
    EXPECT_EQ(Value(step, DCM_ScheduledProcedureStepStartDateTime), kAbsent);
    EXPECT_EQ(Value(step, DCM_DateTime), kAbsent);
    // The second step's text date, 2024/01/06, comes back converted.
    EXPECT_EQ(Value(*items->getItem(1), DCM_ScheduledProcedureStepStartDate), "20240106");

    DcmDataset& second = *run.responses[1]->getDataset();
    ASSERT_TRUE(second.findAndGetSequence(DCM_ScheduledProcedureStepSequence, items).good());
    EXPECT_EQ(items->card(), 0u) << "a sub-query without answer gives an empty sequence";
}

TEST(ServerFind, SequenceTagSentAsTextIsNoSubQuery)
{
    ServerRun server;
    ASSERT_TRUE(server.AwaitListening()) << server.Output();
    WriteFile(server.Folder() + "/find-results.txt",
              "[find]\nPatientName:3=Doe^John|ScheduledProcedureStepSequence:7=steps\n[steps]\nModality:3=MR\n");
    testsupport::TempDir dir;
    // The sequence's tag carries a text value, LO [abc], instead of items.
    const std::string query = QueryFile(dir, "(0010,0010) PN []\n(0040,0100) LO [abc]\n");
    // Explicit and implicit VR little endian, both on the same server; in neither may the text
    // become a sub-query, and the row's sequence stays out of the response.
    for (const char* syntax : {"-xe", "-xi"}) {
        SCOPED_TRACE(syntax);
        FindRun run = Find(server, std::string("-W ") + syntax, query);
        EXPECT_TRUE(run.Says("Received Final Find Response (Success)")) << run.process.output;
        ASSERT_EQ(run.responses.size(), 1u) << run.process.output;
        EXPECT_EQ(Value(*run.responses[0], DCM_PatientName), "Doe^John");
        EXPECT_EQ(Value(*run.responses[0], DCM_ScheduledProcedureStepSequence), kAbsent);
    }
    EXPECT_EQ(server.CountCalls("FindSubQuery"), 0);
}

TEST(ServerFind, CancelAfterTheFirstResponse)
{
    ServerRun::Options options;
    // Each row takes 300 ms, which leaves time for the cancel to arrive before all five rows are
    // done.
    options.settings = {{"find_row_delay_ms", "300"}};
    ServerRun server(options);
    ASSERT_TRUE(server.AwaitListening()) << server.Output();
    std::string rows = "[find]\n";
    for (int i = 1; i <= 5; ++i)
        rows += "PatientID:3=P" + std::to_string(i) + "\n";
    WriteFile(server.Folder() + "/find-results.txt", rows);

    // --cancel 1 makes findscu send a C-CANCEL after the first response.
    FindRun run = Find(server, "-S -k QueryRetrieveLevel=PATIENT -k PatientID --cancel 1");
    EXPECT_TRUE(run.Says("Received Final Find Response (Cancel: MatchingTerminatedDueToCancelRequest)"))
        << run.process.output;
    // The cancel is looked for between two responses: the one being made when it came still goes out.
    ASSERT_GE(run.responses.size(), 1u) << run.process.output;
    // Fewer than five responses shows that matching stopped.
    EXPECT_LT(run.responses.size(), 5u) << run.process.output;
    EXPECT_EQ(Value(*run.responses[0], DCM_PatientID), "P1");
    EXPECT_NE(server.Output().find("C-FIND Cancelled by SCU"), std::string::npos) << server.Output();
    // The association goes on and ends with the peer's release.
    EXPECT_TRUE(Eventually([&] { return server.CountCalls("OnAssociationEnd") == 1; })) << server.Output();
}

TEST(ServerFind, FailingConfigurationAnswersUnableToProcessAndTheNextQueryWorks)
{
    struct Case {
        const char* key;
        const char* value;
        // The number of responses sent before the failure; a throw at row 2 still lets the first
        // row's response go out.
        int responsesBefore;
        const char* comment;  // null: none
    } cases[] = {
        {"find_null", "1", 0, nullptr},
        {"throw_in", "Find", 0, "test failure in Find"},
        {"throw_in", "FindSubQuery", 0, "test failure in FindSubQuery"},
        {"find_throw_at_row", "2", 1, "test failure in row 2"},
    };
    ServerRun server;
    ASSERT_TRUE(server.AwaitListening()) << server.Output();
    WriteFile(server.Folder() + "/find-results.txt",
              "[find]\nPatientID:3=P1|ScheduledProcedureStepSequence:7=steps\nPatientID:3=P2\n"
              "[steps]\nModality:3=MR\n");
    testsupport::TempDir dir;
    // The step sequence key makes the server call FindSubQuery for P1's steps, which the
    // FindSubQuery case needs.
    const std::string query =
        QueryFile(dir,
                  "(0010,0020) LO []\n(0040,0100) SQ (Sequence with explicit length #=1)\n"
                  "  (fffe,e000) na (Item with explicit length #=1)\n    (0008,0060) CS [MR]\n"
                  "  (fffe,e00d) na (ItemDelimitationItem for re-encoding)\n"
                  "(fffe,e0dd) na (SequenceDelimitationItem for re-encoding)\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        // Settings are rewritten on the running server, so each case turns its failure on here and
        // off again below.
        server.WriteSettings({{c.key, c.value}});
        // -d prints the response command, where the 0xc000 status and any Error Comment appear.
        FindRun failed = Find(server, "-W -d", query);
        EXPECT_TRUE(failed.Says("DIMSE Status                  : 0xc000: Failed: Unable to process"))
            << failed.process.output;
        EXPECT_EQ(failed.responses.size(), static_cast<size_t>(c.responsesBefore)) << failed.process.output;
        // The failure is told with its reason, and logged; the association goes on.
        if (c.comment) {
            EXPECT_TRUE(failed.Says(std::string("(0000,0902) LO [") + c.comment)) << failed.process.output;
            EXPECT_TRUE(Eventually([&] {
                return server.Output().find(std::string("C-FIND failed: ") + c.comment) != std::string::npos;
            })) << server.Output();
        }

        // Clearing the key undoes the failure; two responses, P1 and P2, show the server answering
        // normally again.
        server.WriteSettings({{c.key, ""}});
        FindRun next = Find(server, "-W", query);
        EXPECT_TRUE(next.Says("Received Final Find Response (Success)")) << next.process.output;
        EXPECT_EQ(next.responses.size(), 2u);
    }
}

TEST(ServerFind, KeyTextsReachTheConfigurationInUtf8)
{
    struct Case {
        const char* what;
        const char* characterSet;  // null: none sent
        const char* name;
        const char* expected;
    } cases[] = {
        {"Latin-1", "ISO_IR 100", "M\xFCller*", "M\xC3\xBCller*"},
        {"no character set reads as Latin-1, as storing reads it", nullptr, "M\xFCller*", "M\xC3\xBCller*"},
        {"Greek", "ISO_IR 126", "\xC1\xE8\xDE\xED\xE1*", "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1*"},
        {"UTF-8", "ISO_IR 192", "M\xC3\xBCller*", "M\xC3\xBCller*"},
        {"ASCII in a character set the server can't convert", "ISO_IR 999", "Muller*", "Muller*"},
    };
    ServerRun server;
    ASSERT_TRUE(server.AwaitListening()) << server.Output();
    // Each query keeps its raw bytes through dump2dcm. The Latin-1 byte 0xFC must reach the call
    // as the UTF-8 bytes 0xC3 0xBC; ISO_IR 192 text must pass unchanged, and so must plain ASCII
    // under the unknown ISO_IR 999.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        // With no character set, the query holds no SpecificCharacterSet element at all, not an
        // empty one.
        const std::string charset = c.characterSet ? std::string("(0008,0005) CS [") + c.characterSet + "]\n" : "";
        const std::string query =
            QueryFile(dir, charset + "(0008,0052) CS [STUDY]\n(0010,0010) PN [" + c.name + "]\n");
        FindRun run = Find(server, "-S", query);
        EXPECT_TRUE(run.Says("Received Final Find Response (Success)")) << run.process.output;
        // Only the last Find call counts, since every case queries the same server.
        EXPECT_NE(FindCall(server).find(std::string("PatientName:3=") + c.expected), std::string::npos)
            << FindCall(server);
    }
}

// Two kinds of refusal: a key in a VR the server doesn't match gets 0xa900, and a value that
// doesn't decode in its character set gets 0xc000. Neither kind reaches the configuration, and no
// identifier comes back.
TEST(ServerFind, KeysThatCannotBeAppliedFailTheQueryWithAComment)
{
    struct Case {
        const char* what;
        std::string options;
        std::string dump;  // empty: no query file
        const char* status;  // as findscu -d shows it
        const char* comment;
    } cases[] = {
        {"a value over 64 KiB goes as UN", "-xe -k QueryRetrieveLevel=STUDY -k PatientID=" + std::string(70000, 'A'), "",
         "0xa900: ", "PatientID: VR UN is not matched"},
        {"a key of the dictionary in a VR that isn't matched", "-xe", "(0008,0052) CS [STUDY]\n(0010,0020) UT [PID1]\n",
         "0xa900: ", "PatientID: VR UT is not matched"},
        {"bytes that are no UTF-8", "", "(0008,0005) CS [ISO_IR 192]\n(0008,0052) CS [STUDY]\n(0010,0010) PN [M\xFCller]\n",
         "0xc000: ", "PatientName: value does not read in ISO_IR 192"},
        {"a byte Greek doesn't have", "", "(0008,0005) CS [ISO_IR 126]\n(0008,0052) CS [STUDY]\n(0010,0010) PN [\xFF]\n",
         "0xc000: ", "PatientName: value does not read in ISO_IR 126"},
        {"in a sequence item", "",
         "(0008,0005) CS [ISO_IR 192]\n(0008,0052) CS [IMAGE]\n(0008,1140) SQ (Sequence with explicit length #=1)\n"
         "  (fffe,e000) na (Item with explicit length #=1)\n    (0008,1150) UI [1.2\xFF]\n"
         "  (fffe,e00d) na (ItemDelimitationItem for re-encoding)\n"
         "(fffe,e0dd) na (SequenceDelimitationItem for re-encoding)\n",
         "0xc000: ", "ReferencedSOPClassUID: value does not read in ISO_IR 192"},
        {"an escape sequence of no character set", "",
         "(0008,0005) CS [\\ISO 2022 IR 87]\n(0008,0052) CS [STUDY]\n(0010,0010) PN [Yamada\x1B$Z;3]\n", "0xc000: ",
         "PatientName: unknown escape sequence ESC $ Z at byte 6]"},
        {"half a kanji", "", "(0008,0005) CS [\\ISO 2022 IR 87]\n(0008,0052) CS [STUDY]\n(0010,0010) PN [\x1B$B;\x1B(B]\n",
         "0xc000: ", "PatientName: byte 0x1B at 4 cuts a character of ISO 2022 IR 87]"},
    };
    ServerRun server;
    ASSERT_TRUE(server.AwaitListening()) << server.Output();
    WriteFile(server.Folder() + "/find-results.txt", "[find]\nPatientID:3=P1\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        // 70000 characters exceed the 65535 a 16-bit explicit-VR length can hold, hence UN in the
        // first case. Escape-sequence bytes count from 0, so Yamada puts ESC at 6; in ESC $ B ;
        // ESC ( B, the lone ";" leaves the second ESC, at 4, inside a two-byte character. The
        // leading backslash gives an empty first character set value.
        const std::string query = c.dump.empty() ? std::string() : QueryFile(dir, c.dump);
        // -d shows the response's command with its Error Comment.
        FindRun run = Find(server, "-d -S " + c.options, query);
        EXPECT_TRUE(run.Says(std::string("DIMSE Status                  : ") + c.status)) << run.process.output;
        // A prefix match, except where the expected text ends in "]", which pins where the comment
        // ends.
        EXPECT_TRUE(run.Says(std::string("(0000,0902) LO [") + c.comment)) << run.process.output;
        EXPECT_TRUE(run.responses.empty()) << run.process.output;
    }
    // "Find " with its space, so sub-queries are not counted; no query in this test may reach the
    // configuration.
    EXPECT_EQ(server.CountCalls("Find "), 0);
}
