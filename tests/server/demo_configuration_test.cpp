/*
 * Drives CorvaneDemo::ProcessFile against a temporary folder holding a storage root and an
 * incoming folder, with the root swapped in through GetStoragePath. Each test writes received
 * files into incoming, calls ProcessFile with two AE titles, and compares the complete sorted file
 * list afterwards. This checks both what was stored and what was left behind. Cases cover ordinary
 * filing, replacement, hostile titles and UIDs, failing moves, unreadable input, moves across file
 * systems, and filing by UIDs taken from bytes as they arrived.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "server/demo/demo_configuration.h"
#include "support/test_support.h"
#include "toolkit/providers/received_dataset.h"
#include "toolkit/providers/received_identity.h"
#include "toolkit/log/library_diagnostics.h"

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::TestImage;

namespace {

class DemoWithRoot : public CorvaneDemo {
public:
    explicit DemoWithRoot(std::string root) : root_(std::move(root)) {}
    const char* GetStoragePath() override { return root_.c_str(); }

private:
    std::string root_;
};

// A storage root and an incoming folder side by side in one temporary folder.
class DemoStore : public ::testing::Test {
protected:
    DemoStore() : root_(dir_.File("storage")), incoming_(dir_.File("incoming")), demo_(root_)
    {
        fs::create_directory(incoming_);
    }

    std::string Received(const std::string& name, const TestImage& image = TestImage())
    {
        std::string path = incoming_ + "/" + name;
        // EXPECT is used rather than ASSERT, since a fatal gtest assertion can only return from a
        // void function.
        EXPECT_TRUE(testsupport::WriteTestImage(path, image));
        return path;
    }

    // Every file of the temporary folder, relative to it.
    std::vector<std::string> AllFiles() const
    {
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(dir_.Path())) {
            if (!entry.is_directory())
                files.push_back(fs::relative(entry.path(), dir_.Path()).string());
        }
        // The list is sorted so comparisons do not depend on directory iteration order.
        std::sort(files.begin(), files.end());
        return files;
    }

    // Members are built in declaration order. dir_ must come before root_ and incoming_ so File
    // can be called on it, and demo_ comes after root_ because it takes root_.
    TempDir dir_;
    std::string root_;
    std::string incoming_;
    DemoWithRoot demo_;
};

std::string PatientName(const std::string& file)
{
    DcmFileFormat dicom;
    OFString name;
    // An unloadable file or a missing name gives an empty string.
    if (dicom.loadFile(file.c_str()).good())
        dicom.getDataset()->findAndGetOFString(DCM_PatientName, name);
    return name.c_str();
}

}  // namespace

TEST_F(DemoStore, FilesByCalledCallingStudySeriesInstance)
{
    const std::string file = Received("a.tmp");
    InstallLibraryDiagnostics();
    testsupport::CapturedLog log(LOG_DEBUG);
    EXPECT_TRUE(demo_.ProcessFile(file, "MODALITY", "QWDEMO"));
    // The stored path is root, third argument, second argument, study, series, then the instance
    // UID with .dcm. Nothing is left in incoming.
    EXPECT_EQ(AllFiles(), std::vector<std::string>{"storage/QWDEMO/MODALITY/1.2.3.4.5.6/1.2.3.4.5.6.7/1.2.3.4.5.6.7.1.dcm"});
    EXPECT_TRUE(log.Text().empty()) << "reading the identity of an ordinary file is no news: " << log.Text();
}

TEST_F(DemoStore, SecondCopyReplacesTheFirst)
{
    TestImage first, second;
    first.patientName = "First^Copy";
    second.patientName = "Second^Copy";
    ASSERT_TRUE(demo_.ProcessFile(Received("1.tmp", first), "MODALITY", "QWDEMO"));
    ASSERT_TRUE(demo_.ProcessFile(Received("2.tmp", second), "MODALITY", "QWDEMO"));
    const std::string stored = "storage/QWDEMO/MODALITY/1.2.3.4.5.6/1.2.3.4.5.6.7/1.2.3.4.5.6.7.1.dcm";
    EXPECT_EQ(AllFiles(), std::vector<std::string>{stored});
    // Only one file remains and it carries the second name, so the later copy overwrote the
    // earlier one at the same path.
    EXPECT_EQ(PatientName(dir_.File(stored)), "Second^Copy");
}

TEST_F(DemoStore, HostileAETitlesStayInsideTheRoot)
{
    const char* titles[] = {"..", "../../x", "a/b", "", "\\..\\..", ".", "x\n/.."};
    int n = 0;
    for (const char* title : titles) {
        SCOPED_TRACE(std::string("AE '") + title + "'");
        TestImage image;
        // Each title gets a distinct instance, so each title must add its own file and none may
        // overwrite another.
        image.sopInstanceUID = "1.2.3.4.5.6.7." + std::to_string(++n);
        ASSERT_TRUE(demo_.ProcessFile(Received("in.tmp", image), title, title));
    }
    const std::vector<std::string> files = AllFiles();
    EXPECT_EQ(files.size(), std::size(titles));
    const std::string root = fs::canonical(root_).string() + "/";
    for (const std::string& f : files) {
        EXPECT_EQ(fs::canonical(dir_.File(f)).string().rfind(root, 0), 0u) << f;
        // storage plus five levels gives five slashes, so each title, even an empty one or '.',
        // takes exactly one folder level.
        EXPECT_EQ(std::count(f.begin(), f.end(), '/'), 5) << "one level per part: " << f;
    }
}

TEST_F(DemoStore, MissingOrMalformedUidsRefuseTheFile)
{
    // A UID may have at most 64 characters in DICOM, so the 65-character case must be refused.
    struct Case {
        const char* what;
        DcmTagKey tag;
        std::string value;
        bool remove;
    } cases[] = {
        {"study ..", DCM_StudyInstanceUID, "..", false},
        {"series ../../x", DCM_SeriesInstanceUID, "../../x", false},
        {"instance a/b", DCM_SOPInstanceUID, "1.2/3", false},
        {"instance ../../../escape", DCM_SOPInstanceUID, "../../../escape", false},
        {"empty series", DCM_SeriesInstanceUID, "", false},
        {"empty study", DCM_StudyInstanceUID, "", false},
        {"no series", DCM_SeriesInstanceUID, "", true},
        {"too long", DCM_SOPInstanceUID, std::string(65, '1'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = Received("in.tmp");
        DcmFileFormat dicom;
        ASSERT_TRUE(dicom.loadFile(file.c_str()).good());
        if (c.remove)
            delete dicom.getDataset()->remove(c.tag);
        else
            dicom.getDataset()->putAndInsertString(c.tag, c.value.c_str());
        ASSERT_TRUE(dicom.saveFile(file.c_str(), EXS_LittleEndianExplicit).good());

        EXPECT_FALSE(demo_.ProcessFile(file, "MODALITY", "QWDEMO"));
        // refused: still where it was received, nothing stored anywhere
        EXPECT_EQ(AllFiles(), std::vector<std::string>{"incoming/in.tmp"});
        // The file is removed so the next case writes a fresh one into an empty incoming folder.
        fs::remove(file);
    }
}

TEST_F(DemoStore, FailedMoveKeepsTheReceivedFile)
{
    // a folder where the stored file belongs makes the move fail
    fs::create_directories(root_ + "/QWDEMO/MODALITY/1.2.3.4.5.6/1.2.3.4.5.6.7/1.2.3.4.5.6.7.1.dcm/occupied");
    const std::string file = Received("a.tmp");
    // The size taken beforehand proves the failed move left the file whole.
    const auto size = fs::file_size(file);
    EXPECT_FALSE(demo_.ProcessFile(file, "MODALITY", "QWDEMO"));
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), size);
}

TEST_F(DemoStore, UnreadableFileIsRefusedAndKept)
{
    const std::string file = incoming_ + "/junk.tmp";
    // The file holds plain text rather than DICOM, so it cannot be parsed.
    std::ofstream(file) << "not a DICOM file";
    EXPECT_FALSE(demo_.ProcessFile(file, "MODALITY", "QWDEMO"));
    EXPECT_EQ(AllFiles(), std::vector<std::string>{"incoming/junk.tmp"});
}

TEST_F(DemoStore, MovesAcrossFileSystems)
{
    struct stat shm {}, tmp {};
    // /dev/shm is a file system of its own on every Linux this runs on; without it the move is untested.
    ASSERT_EQ(::stat("/dev/shm", &shm), 0) << "needs /dev/shm";
    ASSERT_EQ(::stat(dir_.Path().c_str(), &tmp), 0);
    // Equal device numbers would mean a single file system, where a plain rename could do the
    // move, so the test refuses to run then.
    ASSERT_NE(shm.st_dev, tmp.st_dev) << "needs /dev/shm on a file system apart from " << dir_.Path();
    char pattern[] = "/dev/shm/corvane-demo-XXXXXX";
    // mkdtemp replaces the X's and creates the folder.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string file = std::string(pattern) + "/a.tmp";
    ASSERT_TRUE(testsupport::WriteTestImage(file));
    EXPECT_TRUE(demo_.ProcessFile(file, "MODALITY", "QWDEMO"));
    EXPECT_FALSE(fs::exists(file));
    // The temporary folder lies outside dir_, so it is removed by hand before listing.
    fs::remove_all(pattern);
    EXPECT_EQ(AllFiles(), std::vector<std::string>{"storage/QWDEMO/MODALITY/1.2.3.4.5.6/1.2.3.4.5.6.7/1.2.3.4.5.6.7.1.dcm"});
}

// While the server hands over a file it has just received, the UIDs read from its bytes as they came in
// name it: the file is not read again (here it could not be).
TEST_F(DemoStore, JustReceivedFileIsFiledByTheUidsReadOnArrival)
{
    // The file's content is not DICOM, so success can only come from the identity registered
    // below.
    const std::string file = incoming_ + "/QWD1.TMP";
    std::ofstream(file) << "not a DICOM file";
    std::string bytes;
    // three explicit little endian UI elements of seven characters and a NUL each
    for (const auto& element : {std::make_pair(std::string("\x08\x00\x18\x00", 4), std::string("1.2.3.9")),
                                std::make_pair(std::string("\x20\x00\x0D\x00", 4), std::string("1.2.111")),
                                std::make_pair(std::string("\x20\x00\x0E\x00", 4), std::string("1.2.1.2"))})
        bytes += element.first + "UI" + std::string(1, '\x08') + std::string(1, '\0') + element.second + '\0';
    ReceivedDataset received("1.2.840.10008.1.2.1");
    received.Feed(bytes.data(), bytes.size());
    {
        // The identity is scoped to this block, so it is alive exactly while ProcessFile runs.
        const ReceivedIdentity identity(file, received);
        EXPECT_TRUE(demo_.ProcessFile(file, "MODALITY", "QWDEMO"));
    }
    // The folder and file names come from the fed UIDs, not from the file.
    EXPECT_EQ(AllFiles(), std::vector<std::string>{"storage/QWDEMO/MODALITY/1.2.111/1.2.1.2/1.2.3.9.dcm"});
}
