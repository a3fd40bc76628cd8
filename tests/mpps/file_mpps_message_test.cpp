#include <gtest/gtest.h>

#include <filesystem>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include "plugin/mpps/file_mpps_message.h"
#include "support/test_support.h"

namespace {

// The plug-in's own guard, whatever the server checked before: an instance UID that is no UID never
// becomes a path, and the database is not asked.
TEST(FileMppsMessage, InstanceUidsThatAreNoUidsAreRefusedBeforeAnyPath)
{
    testsupport::TempDir dir;
    const std::string storage = dir.File("storage");
    std::filesystem::create_directories(storage);
    const std::string file = storage + "/QWD1.TMP";
    DcmFileFormat message;
    message.getDataset()->putAndInsertString(DCM_PerformedProcedureStepStartDate, "20240305");
    ASSERT_TRUE(message.saveFile(file.c_str(), EXS_LittleEndianExplicit).good());

    for (const char* uid : {"../../x", "1.2/3", "1.2..3", "", "1.2.3.", "/tmp/x"}) {
        EXPECT_FALSE(FileMppsCreate(storage, uid, file)) << uid;
        EXPECT_FALSE(FileMppsSet(storage, uid, file)) << uid;
    }
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(storage + "/MPPS"));
    EXPECT_FALSE(std::filesystem::exists(dir.File("x")));
}

}  // namespace
