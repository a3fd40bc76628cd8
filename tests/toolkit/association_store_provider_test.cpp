/*
 * Drives the accepting side of Association, either through AcceptorServer or through a
 * WideAcceptor subclass served on its own thread. AcceptorServer runs an acceptor and records
 * stored, failed and ended events. The sender is either the storescu tool or a TestRequester,
 * which connects with chosen contexts, stores a file and reads back the status. For each case,
 * AcceptorOptions decide where each object is written (storeFileName), whether it stays in memory,
 * what the application hook answers, and whether a pre-created descriptor is kept for a name. The
 * tests then compare the status, the events and what ends up on disk, always after waiting for
 * exactly one ended association.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcmetinf.h"
#include "platform/temp_file.h"
#include "support/test_support.h"
#include "test_acceptor.h"
#include "test_requester.h"

namespace {

const char* const kCT = "1.2.840.10008.5.1.4.1.1.2";
const char* const kVerification = "1.2.840.10008.1.1";
const char* const kExplicitLE = "1.2.840.10008.1.2.1";
const char* const kImplicitLE = "1.2.840.10008.1.2";

// Reads one element of the meta header, giving an empty string when the file fails to load.
std::string MetaValue(const std::string& file, const DcmTagKey& tag)
{
    DcmFileFormat format;
    OFString value;
    if (format.loadFile(file.c_str()).good())
        format.getMetaInfo()->findAndGetOFString(tag, value);
    return value.c_str();
}

// dcmdump's text of the dataset alone (everything after the meta header).
std::string DatasetDump(const std::string& file)
{
    // +L prints long values in full, so two dumps compare equal only when the whole dataset
    // matches.
    const testsupport::ProcessResult dump = testsupport::Run("dcmdump +L " + file);
    const size_t start = dump.output.find("# Dicom-Data-Set");
    // Returns the error text rather than throwing, so a failed dump shows up in the comparison
    // message.
    if (dump.exitCode != 0 || start == std::string::npos)
        return "dcmdump failed: " + dump.output;
    return dump.output.substr(start);
}

bool Exists(const std::string& path)
{
    std::error_code ec;
    // The error_code overload reports false instead of throwing when the path cannot be examined.
    return std::filesystem::exists(path, ec);
}

bool Ended(const AcceptorEvents& e)
{
    // WaitFor predicate: exactly one association has ended on the server.
    return e.ended == 1;
}

}  // namespace

TEST(StoreProvider, FilesCarryOurMetaHeaderAndTheDatasetAsSent)
{
    testsupport::TempDir dir;
    struct Source {
        const char* name;
        const char* transferSyntax;
        const char* compressOption;  // dcmcjpeg option; null: written as is
    };
    const Source sources[] = {
        {"implicit", kImplicitLE, nullptr},
        {"explicit", kExplicitLE, nullptr},
        {"bigendian", "1.2.840.10008.1.2.2", nullptr},
        {"jpeg-sv1", "1.2.840.10008.1.2.4.70", "+e1"},
        {"jpeg-lossless", "1.2.840.10008.1.2.4.57", "+el"},
        {"jpeg-extended", "1.2.840.10008.1.2.4.51", "+ee"},
    };
    std::map<std::string, std::string> sent;  // SOP instance UID -> file
    std::string files;
    int n = 0;
    for (const Source& source : sources) {
        testsupport::TestImage image;
        image.sopInstanceUID = "1.2.3.4.5.6.7.8." + std::to_string(++n);
        // Sources meant to be compressed are first written as explicit LE and converted by
        // dcmcjpeg; the others are written directly in their own syntax.
        image.transferSyntaxUID = source.compressOption ? kExplicitLE : source.transferSyntax;
        const std::string plain = dir.File(std::string(source.name) + "-plain.dcm");
        const std::string file = dir.File(std::string(source.name) + ".dcm");
        ASSERT_TRUE(testsupport::WriteTestImage(source.compressOption ? plain : file, image));
        if (source.compressOption) {
            const testsupport::ProcessResult jpeg =
                testsupport::Run(std::string("dcmcjpeg +un ") + source.compressOption + " " + plain + " " + file);
            ASSERT_EQ(jpeg.exitCode, 0) << jpeg.output;
        }
        // Confirms that each source really is in the intended syntax before it is sent.
        ASSERT_EQ(MetaValue(file, DCM_TransferSyntaxUID), source.transferSyntax) << source.name;
        // Keyed by instance UID, which is unique per source because n counts up, so each received
        // file can be matched to the file that was sent.
        sent[MetaValue(file, DCM_MediaStorageSOPInstanceUID)] = file;
        files += " " + file;
    }

    // One context per transfer syntax, so that each file travels in its own.
    std::ofstream config(dir.File("storescu.cfg"));
    // The storescu configuration gives each source syntax its own group and its own CT context,
    // and gathers them in the profile named Each.
    config << "[[TransferSyntaxes]]\n";
    for (size_t i = 0; i < std::size(sources); ++i)
        config << "[TS" << i << "]\nTransferSyntax1 = " << sources[i].transferSyntax << "\n";
    config << "[[PresentationContexts]]\n[Contexts]\n";
    for (size_t i = 0; i < std::size(sources); ++i)
        config << "PresentationContext" << i + 1 << " = " << kCT << "\\TS" << i << "\n";
    config << "[[Profiles]]\n[Each]\nPresentationContexts = Contexts\n";
    config.close();

    testsupport::TempDir received;
    AcceptorOptions options;
    // Each received object gets its own file in a separate folder, named by the index the acceptor
    // passes in.
    options.storeFileName = [&](int i) { return received.File("object-" + std::to_string(i)); };
    AcceptorServer server(options);
    const testsupport::ProcessResult store = testsupport::Run(
        std::string(STORESCU) + " -xf " + dir.File("storescu.cfg") + " Each -aec CORVANE 127.0.0.1 " +
        std::to_string(server.Port()) + files);
    ASSERT_EQ(store.exitCode, 0) << store.output;
    // Waits, with a limit of 5000, for the single association to end after storescu has exited.
    ASSERT_TRUE(server.WaitFor(Ended, 5000));

    const AcceptorEvents events = server.Events();
    ASSERT_EQ(events.storedFiles.size(), sent.size());
    for (const std::string& file : events.storedFiles) {
        const std::string instance = MetaValue(file, DCM_MediaStorageSOPInstanceUID);
        ASSERT_EQ(sent.count(instance), 1u) << file;
        const std::string& original = sent[instance];
        SCOPED_TRACE(original);
        const testsupport::ProcessResult meta = testsupport::Run("dcmdump -M " + file);
        // The stored meta header carries the acceptor's own implementation class UID and version,
        // the same values it sends in association requests.
        EXPECT_NE(meta.output.find("(0002,0012) UI [2.16.999.548210.7734.1]"), std::string::npos) << meta.output;
        EXPECT_NE(meta.output.find("(0002,0013) SH [TOVMA_2_2_2_2]"), std::string::npos) << meta.output;
        EXPECT_EQ(MetaValue(file, DCM_MediaStorageSOPClassUID), kCT);
        EXPECT_EQ(MetaValue(file, DCM_TransferSyntaxUID), MetaValue(original, DCM_TransferSyntaxUID));
        // The dataset must arrive unchanged, compressed pixel data included.
        EXPECT_EQ(DatasetDump(file), DatasetDump(original));
    }
}

TEST(StoreProvider, OutcomeOfEachStore)
{
    testsupport::TempDir dir;
    testsupport::TestImage image;
    const std::string source = dir.File("source.dcm");
    ASSERT_TRUE(testsupport::WriteTestImage(source, image));

    // A name longer than a fixed buffer of old, still well within what the system opens.
    std::string deep = dir.Path();
    // Each pass adds 201 characters ("/" plus 200 'd') until the folder path is at least 2600
    // characters long; the file name then adds 201 more.
    while (deep.size() < 2600)
        deep += "/" + std::string(200, 'd');
    std::filesystem::create_directories(deep);
    const std::string longName = deep + "/" + std::string(200, 'f');
    // A single component of 5000 characters, at which the case table expects the store to fail.
    const std::string tooLong = dir.Path() + "/" + std::string(5000, 'x');
    // Names planted where the received file goes: writing through them would overwrite another file.
    const std::string victim = dir.File("victim");
    std::ofstream(victim) << "precious";
    // Both links reach the victim's contents; the link cases expect the store to fail at these
    // names while the victim keeps its text.
    std::filesystem::create_symlink(victim, dir.File("symlink.dcm"));
    std::filesystem::create_hard_link(victim, dir.File("hardlink.dcm"));

    struct Case {
        const char* name;
        std::string target;  // empty: no target
        bool inMemory;
        bool verdict;               // what OnFileStored answers
        bool answered;              // a C-STORE-RSP comes back
        DIC_US status;
        bool hookCalled;            // OnFileStored ran
        bool kept;                  // the target exists afterwards
    };
    // A verdict of false still answers 0xC000 and keeps the written file. Failures at the file
    // stage answer 0xA700 without calling the hook. With no target and no memory mode, the store
    // gets no answer at all.
    const Case cases[] = {
        {"accepted", dir.File("accepted.dcm"), false, true, true, 0x0000, true, true},
        {"refused by the application", dir.File("refused.dcm"), false, false, true, 0xC000, true, true},
        {"long name used whole", longName, false, true, true, 0x0000, true, true},
        {"folder missing", dir.File("missing/file.dcm"), false, true, true, 0xA700, false, false},
        {"name too long", tooLong, false, true, true, 0xA700, false, false},
        {"symbolic link at the name", dir.File("symlink.dcm"), false, true, true, 0xA700, false, false},
        {"hard link at the name", dir.File("hardlink.dcm"), false, true, true, 0xA700, false, false},
        {"in memory", "", true, true, true, 0x0000, true, false},
        {"no target", "", false, true, false, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled in by the hook and checked only after the association has ended.
        bool completeAtHook = false;
        std::string instanceAtHook;
        AcceptorOptions options;
        options.storeInMemory = c.inMemory;
        // Every object in a case goes to the same target; an empty target together with inMemory
        // means no file is written.
        options.storeFileName = [&](int) { return c.target; };
        options.onFileStored = [&](Association<std::string>& association, const std::string& file) {
            DcmFileFormat format;
            OFString instance;
            // An empty name means the object was held in memory; TakeStoredDataset hands it over
            // and the unique_ptr releases it.
            if (file.empty()) {
                std::unique_ptr<DcmDataset> dataset(association.TakeStoredDataset());
                if (dataset)
                    dataset->findAndGetOFString(DCM_SOPInstanceUID, instance);
                completeAtHook = dataset != nullptr;
            } else {
                // The file is closed and whole before the application sees it.
                completeAtHook = format.loadFile(file.c_str()).good() &&
                                 format.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, instance).good() &&
                                 format.getDataset()->tagExists(DCM_PixelData);
            }
            instanceAtHook = instance.c_str();
            // The verdict drives the status in the table: true gives 0x0000 and false gives
            // 0xC000.
            return c.verdict;
        };
        AcceptorServer server(options);
        TestRequester requester;
        ASSERT_TRUE(requester.Connect(server.Port(), {{kCT, {kExplicitLE}}, {kVerification, {kImplicitLE}}}).good());
        // 0xFFFF is a sentinel, so a status that is never filled in stays visible.
        DIC_US status = 0xFFFF;
        const OFCondition cond = requester.Store(source, &status);
        EXPECT_EQ(cond.good(), c.answered) << cond.text();
        // Without an answer there is no association to echo on or release, so both steps are
        // skipped.
        if (c.answered) {
            EXPECT_EQ(status, c.status);
            // The association goes on after every answered store.
            DIC_US echo = 0xFFFF;
            EXPECT_TRUE(requester.Echo(&echo).good());
            requester.Release();
        }
        ASSERT_TRUE(server.WaitFor(Ended, 5000));
        const AcceptorEvents events = server.Events();
        // The hook runs only after a successful write or in memory mode, never for a name that
        // could not be written.
        EXPECT_EQ(events.storedFiles.size(), c.hookCalled ? 1u : 0u);
        if (c.hookCalled) {
            EXPECT_EQ(events.storedFiles[0], c.target);
            EXPECT_TRUE(completeAtHook);
            EXPECT_EQ(instanceAtHook, image.sopInstanceUID);
        }
        // A failed-file event is expected exactly when an answer went out but the hook did not
        // run; the unanswered case records neither.
        EXPECT_EQ(events.failedFiles.size(), c.answered && !c.hookCalled ? 1u : 0u);
        if (!c.target.empty()) {
            // Failed writes leave nothing at the target name, link cases included, while accepted
            // and refused objects keep their file.
            EXPECT_EQ(Exists(c.target), c.kept);
        }
    }
    std::ifstream planted(victim);
    // The victim must still read "precious" after the link cases.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(planted), std::istreambuf_iterator<char>()), "precious");
    // Compares full paths: the first entry under the first 'd' folder must be the second 'd'
    // folder.
    EXPECT_EQ(std::filesystem::directory_iterator(dir.Path() + "/" + std::string(200, 'd'))->path(),
              dir.Path() + "/" + std::string(200, 'd') + "/" + std::string(200, 'd'))
        << "nothing else, such as a shortened name, was created";
}

TEST(StoreProvider, FailedWriteIsNeverAnsweredAsStored)
{
    testsupport::TempDir dir;
    testsupport::TestImage image;
    const std::string source = dir.File("source.dcm");
    ASSERT_TRUE(testsupport::WriteTestImage(source, image));
    const std::string target = dir.File("target.dcm");
    AcceptorOptions options;
    options.storeFileName = [&](int) { return target; };
    AcceptorServer server(options);
    TestRequester requester;
    ASSERT_TRUE(requester.Connect(server.Port(), {{kCT, {kExplicitLE}}}).good());

    // A full disk, for this process: writes past 300 bytes fail.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction oldAction;
    sigaction(SIGXFSZ, &ignore, &oldAction);
    rlimit oldLimit;
    getrlimit(RLIMIT_FSIZE, &oldLimit);
    rlimit small = oldLimit;
    // Only the soft limit is lowered, so it can be raised back to its old value.
    small.rlim_cur = 300;
    setrlimit(RLIMIT_FSIZE, &small);
    DIC_US status = 0xFFFF;
    const OFCondition cond = requester.Store(source, &status);
    // The limit and the old handler are restored straight after the store, before any assertion
    // can leave the test early.
    setrlimit(RLIMIT_FSIZE, &oldLimit);
    sigaction(SIGXFSZ, &oldAction, nullptr);

    ASSERT_TRUE(cond.good()) << cond.text();
    // The answer still arrives, but with the failure status, and the half-written target is
    // removed.
    EXPECT_EQ(status, 0xA700);
    requester.Release();
    ASSERT_TRUE(server.WaitFor(Ended, 5000));
    const AcceptorEvents events = server.Events();
    EXPECT_TRUE(events.storedFiles.empty());
    EXPECT_EQ(events.failedFiles, std::vector<std::string>{target});
    EXPECT_FALSE(Exists(target));
}

TEST(StoreProvider, AcceptedFileSurvivesAFailedAnswer)
{
    testsupport::TempDir dir;
    testsupport::TestImage image;
    const std::string source = dir.File("source.dcm");
    ASSERT_TRUE(testsupport::WriteTestImage(source, image));
    const std::string target = dir.File("target.dcm");
    AcceptorOptions options;
    options.storeFileName = [&](int) { return target; };
    // The connection breaks after the application took the file, before the answer goes out.
    options.onFileStored = [](Association<std::string>& association, const std::string&) {
        ASC_abortAssociation(association.GetAssociation());
        return true;
    };
    AcceptorServer server(options);
    TestRequester requester;
    ASSERT_TRUE(requester.Connect(server.Port(), {{kCT, {kExplicitLE}}}).good());
    DIC_US status = 0xFFFF;
    // The requester gets no response once the association is aborted. The acceptor still reports
    // the file as stored rather than failed, and keeps it.
    EXPECT_TRUE(requester.Store(source, &status).bad());
    ASSERT_TRUE(server.WaitFor(Ended, 5000));
    const AcceptorEvents events = server.Events();
    EXPECT_EQ(events.storedFiles, std::vector<std::string>{target});
    EXPECT_TRUE(events.failedFiles.empty());
    EXPECT_TRUE(Exists(target));
}

TEST(StoreProvider, ObjectGoesThroughTheFileKeptForItsNameOnly)
{
    testsupport::TempDir dir;
    testsupport::TestImage image;
    const std::string source = dir.File("source.dcm");
    ASSERT_TRUE(testsupport::WriteTestImage(source, image));
    const std::string expected = DatasetDump(source);
    // Runs once with the descriptor kept under the name the acceptor asks for, and once under the
    // temporary file's own name.
    for (const bool keptForThatName : {true, false}) {
        SCOPED_TRACE(keptForThatName ? "kept for the name" : "kept for another name");
        const std::string target = dir.File(keptForThatName ? "target1.dcm" : "target2.dcm");
        const std::string moved = dir.File(keptForThatName ? "moved1" : "moved2");
        AcceptorOptions options;
        options.storeFileName = [&](int) { return target; };
        options.namedStoreFile = [&](Association<std::string>& association, const std::string& name) {
            std::string created;
            platform::FileDescriptor file;
            // CreateTempFile returns 0 on success and fills in both the path and the open
            // descriptor.
            ASSERT_EQ(platform::CreateTempFile(dir.Path(), "QWD", created, file), 0);
            // Only the descriptor still leads to the created file.
            ASSERT_EQ(std::rename(created.c_str(), moved.c_str()), 0);
            // Under the requested name, the acceptor writes through this descriptor and never
            // opens the target; under another name, it writes to the target itself.
            association.KeepCreatedFile(keptForThatName ? name : created, std::move(file));
        };
        AcceptorServer server(options);
        TestRequester requester;
        ASSERT_TRUE(requester.Connect(server.Port(), {{kCT, {kExplicitLE}}}).good());
        DIC_US status = 0xFFFF;
        ASSERT_TRUE(requester.Store(source, &status).good());
        EXPECT_EQ(status, 0x0000);
        requester.Release();
        ASSERT_TRUE(server.WaitFor(Ended, 5000));
        EXPECT_EQ(server.Events().storedFiles, std::vector<std::string>{target});
        if (keptForThatName) {
            EXPECT_EQ(DatasetDump(moved), expected);
            EXPECT_FALSE(Exists(target)) << "the name was not opened again";
        } else {
            EXPECT_EQ(DatasetDump(target), expected);
            // The descriptor's file, now at moved, stays empty.
            EXPECT_EQ(std::filesystem::file_size(moved), 0u) << "a file kept for another name is left alone";
        }
    }
}

namespace {

// The wide instance: names reach the hooks as given and the disk as UTF-8.
class WideAcceptor : public Association<std::wstring> {
public:
    // Keeps the single wide name that every stored object is written under.
    explicit WideAcceptor(std::wstring target) : target_(std::move(target)) {}
    bool AcceptStorage() override { return true; }
    // Hands back the same target for each object received.
    void GetStoreFileName(std::wstring& fileName) override { fileName = target_; }
    bool OnFileStored(std::wstring fileName) override
    {
        // Records the name the hook received, for comparison with the target below.
        stored.push_back(fileName);
        return true;
    }
    std::vector<std::wstring> stored;

private:
    std::wstring target_;
};

}  // namespace

TEST(StoreProvider, WideNameIsWrittenUnderThatExactName)
{
    testsupport::TempDir dir;
    testsupport::TestImage image;
    const std::string source = dir.File("source.dcm");
    ASSERT_TRUE(testsupport::WriteTestImage(source, image));
    // Widened byte by byte, which leaves an ASCII temporary path unchanged.
    const std::wstring wideDir(dir.Path().begin(), dir.Path().end());
    const std::wstring target = wideDir + L"/\u00dcbertragung-\u65e5\u672c-\U0001F4F7.dcm";
    // The same name written out as UTF-8 bytes, the form expected on disk.
    const std::string utf8 = dir.Path() + "/\xc3\x9c" "bertragung-\xe6\x97\xa5\xe6\x9c\xac-\xf0\x9f\x93\xb7.dcm";

    DicomNetwork network;
    const unsigned short port = testsupport::FreePort();
    // Uses a fixed free port because storescu has to be told the port on its command line.
    ASSERT_TRUE(network.Initialize(port, NET_ACCEPTORREQUESTOR).good());
    WideAcceptor acceptor(target);
    // Serves one association: wait up to 5 for it, then process commands until ProcessNextCommand
    // returns false, such as after the release.
    std::thread serve([&] {
        if (acceptor.WaitForAssociation(network, "CORVANE", 5))
            while (acceptor.ProcessNextCommand(5, nullptr, false)) {
            }
    });
    const testsupport::ProcessResult store =
        testsupport::Run(std::string(STORESCU) + " -aec CORVANE 127.0.0.1 " + std::to_string(port) + " " + source);
    // storescu has finished before the join, so the acceptor has seen its release and the serving
    // loop can end.
    serve.join();
    EXPECT_EQ(store.exitCode, 0) << store.output;
    EXPECT_EQ(acceptor.stored, std::vector<std::wstring>{target});
    EXPECT_TRUE(Exists(utf8));
    // The file at the UTF-8 name holds the object that was sent.
    EXPECT_EQ(MetaValue(utf8, DCM_MediaStorageSOPInstanceUID), image.sopInstanceUID);
}
