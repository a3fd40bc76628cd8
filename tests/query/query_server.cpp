/*
 * Runs the server program for end-to-end tests and reads what the DICOM tools print. The
 * constructor copies the program and its plug-in module into the folder and starts it in the
 * background; Listening waits for the port and a C-ECHO. FindWithDump turns a dump into a findscu
 * run, and FindResponses splits the output into one text per pending response. WriteSampleFiles
 * and DatasetBytes make the stored files and compare them.
 */
#include "query_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

QueryServer::QueryServer(const std::string& folder, unsigned short port, const std::string& environment)
    : folder_(folder), port_(port)
{
    fs::copy_file(CORVANE_PROGRAM, folder + "/corvane", fs::copy_options::overwrite_existing);
    // Owner read, write and execute, so the copy can be started.
    fs::permissions(folder + "/corvane", fs::perms::owner_all);
    fs::copy_file(PELTIXP_MODULE, folder + "/PELTIXP.so", fs::copy_options::overwrite_existing);
    process_.reset(new testsupport::BackgroundProcess("env CORVANE_SYSLOG_SOCKET=" + folder + "/no-log " + environment + " " + folder +
                                                      "/corvane -r"));
}

bool QueryServer::Listening()
{
    // The C-ECHO, sent as MOD1, is tried only once the process listens on the port.
    return testsupport::AwaitListens(process_->Pid(), port_) &&
           testsupport::Run(std::string(ECHOSCU) + " -aet MOD1 -aec CORVANE" + Peer()).exitCode == 0;
}

testsupport::ProcessResult FindWithDump(const QueryServer& server, const std::string& options, const std::string& dump)
{
    testsupport::TempDir dir;
    // Written in binary so the dump's bytes reach dump2dcm unchanged.
    std::ofstream(dir.File("query.txt"), std::ios::binary) << dump;
    const testsupport::ProcessResult made =
        testsupport::Run("dump2dcm " + dir.File("query.txt") + " " + dir.File("query.dcm"));
    EXPECT_EQ(made.exitCode, 0) << made.output;
    // 2>&1 puts the error stream into the output that FindResponses parses.
    return testsupport::Run(std::string(FINDSCU) + " " + options + " -aec CORVANE" + server.Peer() + " " +
                            dir.File("query.dcm") + " 2>&1");
}

std::vector<std::string> FindResponses(const std::string& output)
{
    std::vector<std::string> responses;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // Each pending response starts a new text; element lines before the first one are skipped
        // by the empty check below.
        if (line.find("Find Response:") != std::string::npos && line.find("(Pending)") != std::string::npos) {
            responses.emplace_back();
            continue;
        }
        const size_t open = line.find('[');
        const size_t hash = line.rfind('#');
        // An element line looks like (0010,0020) LO [PID1] # 4, 1 PatientID. The keyword is the
        // last word, and the value lies between the first [ and the last ] before the #.
        if (responses.empty() || line.find(") ") == std::string::npos || hash == std::string::npos)
            continue;
        std::string keyword = line.substr(line.find_last_of(' ') + 1);
        std::string value;
        if (open != std::string::npos && open < hash)
            value = line.substr(open + 1, line.rfind(']', hash) - open - 1);
        // UIDs are padded with a null, texts with a blank.
        while (!value.empty() && (value.back() == ' ' || value.back() == '\0'))
            value.pop_back();
        // Item and delimiter lines are dropped, so a sequence's elements follow its own line, as
        // ScheduledProcedureStepSequence= then Modality=CT.
        if (keyword != "Item" && keyword != "ItemDelimitationItem" && keyword != "SequenceDelimitationItem")
            responses.back() += keyword + "=" + value + "\n";
    }
    return responses;
}

void WriteSampleFiles(const std::string& storage)
{
    struct File {
        const char* path;
        const char* patientID;
        const char* patientName;
        const char* study;
        const char* series;
        const char* instance;
        const char* sopClass;
    };
    // a/1 and a/2 share one study and series, the only files a move of that study sends; b/1 is a
    // second study of the same patient ID.
    const File files[] = {
        {"a/1.dcm", "PID1", "Smith^John", "1.2.826.0.1.1", "1.2.826.0.1.1.1", "1.2.826.0.1.1.1.1", "1.2.840.10008.5.1.4.1.1.2"},
        {"a/2.dcm", "PID1", "Smith^John", "1.2.826.0.1.1", "1.2.826.0.1.1.1", "1.2.826.0.1.1.1.2", "1.2.840.10008.5.1.4.1.1.2"},
        {"b/1.dcm", "PID1", "Smith^John", "1.2.826.0.1.2", "1.2.826.0.1.2.1", "1.2.826.0.1.2.1.1", "1.2.840.10008.5.1.4.1.1.4"},
        {"c/1.dcm", "PID2", "O'Neil^Ann", "1.2.826.0.1.3", "1.2.826.0.1.3.1", "1.2.826.0.1.3.1.1", "1.2.840.10008.5.1.4.1.1.2"},
    };
    for (const File& f : files) {
        testsupport::TestImage image;
        image.patientID = f.patientID;
        image.patientName = f.patientName;
        image.studyInstanceUID = f.study;
        image.seriesInstanceUID = f.series;
        image.sopInstanceUID = f.instance;
        image.sopClassUID = f.sopClass;
        const std::string path = storage + "/" + f.path;
        fs::create_directories(fs::path(path).parent_path());
        ASSERT_TRUE(testsupport::WriteTestImage(path, image)) << path;
    }
}

std::string DatasetBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    const std::string bytes = content.str();
    // preamble, "DICM", then (0002,0000) UL with the group's length
    if (bytes.size() < 144 || bytes.compare(128, 4, "DICM") != 0)
        return "not a DICOM file: " + path;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 140;
    // The group length is little-endian, four bytes at offset 140. Bytes C4 00 00 00 give 196, so
    // the dataset starts at 144 + 196 = 340.
    const size_t groupLength = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<size_t>(p[3]) << 24);
    // 144 covers the 128-byte preamble, the 4-byte prefix and the 12-byte group length element.
    return bytes.substr(144 + groupLength);
}
