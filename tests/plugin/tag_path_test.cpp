/*
 * Checks how tag paths are read against a real file; a path is built from group,element pairs or
 * dictionary keywords, item indexes and dots. GetValueAtTagPath is tested for string values and
 * ResolveItemPath for items and its error texts. SplitTargetTag is tested for the last step, and
 * NextPathToken and LookupTagByName for single tokens. The fixture writes and loads the file once
 * for the whole suite, and the value tests share it, only reading from it.
 */
#include <gtest/gtest.h>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "plugin/query/tag_path.h"
#include "plugin/query/tag_path_tokens.h"
#include "support/test_support.h"

namespace {

// An explicit-VR file made by dump2dcm: private sequences three deep in group 7FE1, one element
// of group 6005 at the top, a scheduled procedure step item.
class TagPathFixture : public ::testing::Test {
protected:
    // Runs once before the suite: dump2dcm turns the text dump into a file, which is loaded and
    // confirmed to use explicit little endian before any test reads it.
    static void SetUpTestSuite()
    {
        folder_ = new testsupport::TempDir;
        const std::string file = folder_->File("private_sequences.dcm");
        const auto made = testsupport::Run("dump2dcm +te " PLUGIN_FIXTURES "/private_sequences.dump " + file + " 2>&1");
        ASSERT_EQ(made.exitCode, 0) << made.output;
        file_ = new DcmFileFormat;
        ASSERT_TRUE(file_->loadFile(file.c_str()).good());
        ASSERT_EQ(file_->getDataset()->getOriginalXfer(), EXS_LittleEndianExplicit);
    }
    static void TearDownTestSuite()
    {
        // The data set is freed before the folder holding its file is removed.
        delete file_;
        delete folder_;
    }

    // Starts from "untouched" so failures show. Every failing case expects "", so a failed look-up
    // must leave an empty value.
    static std::string Value(const std::string& path)
    {
        std::string value = "untouched";
        GetValueAtTagPath(file_->getDataset(), path, value);
        return value;
    }

    static testsupport::TempDir* folder_;
    static DcmFileFormat* file_;
};

// Set by SetUpTestSuite and freed by TearDownTestSuite.
testsupport::TempDir* TagPathFixture::folder_ = nullptr;
DcmFileFormat* TagPathFixture::file_ = nullptr;

}  // namespace

// Items 0 to 7 of the deepest sequence exist, so [7] reads "item 7" and [8] fails. (7FE1,1001)
// holds one item, so [1] fails there. Tags and keywords may be mixed at any step.
TEST_F(TagPathFixture, ValuesOfPathsThroughNestedPrivateSequences)
{
    const struct {
        const char* path;
        const char* value;
    } cases[] = {
        {"(7FE1,1001)[0].(7FE1,1073)[0].(7FE1,1075)[7].(7FE1,1057)", "item 7"},
        {"(7FE1,1001)[0].(7FE1,1073)[0].(7FE1,1075)[0].(7FE1,1057)", "item 0"},
        {"(7fe1,1001)[0].(7fe1,1010)", "first level"},      // lower-case hexadecimal
        {"(0x7FE1,0x1001)[0].(7FE1,1010)", "first level"},  // "0x" prefixes
        {"(17FE1,11001)[0].(7FE1,1010)", "first level"},    // kept to 16 bits
        {"(6005,1010)", "top level value"},
        {"PatientName", "Doe^Jane"},
        {"ScheduledProcedureStepSequence[0].Modality", "MR"},
        {"(0040,0100)[0].ScheduledProcedureStepStartDate", "20240102"},
        {"ScheduledProcedureStepSequence[0].(0008,0060)", "MR"},
        // failures: all of them an empty value
        {"", ""},
        {"(7FE1,1001)[1].(7FE1,1057)", ""},                // index not below the number of items
        {"(7FE1,1001)[0].(7FE1,1073)[0].(7FE1,1075)[8].(7FE1,1057)", ""},
        {"(0008,0016)[0].(0008,0018)", ""},                // the first step is no sequence
        {"(0040,0275)[0].(0008,0050)", ""},                // not in the data set
        {"(7FE1,1001)[0]", ""},                            // ends in an index
        {"(7FE1,1001)[0].", ""},                           // ends in "."
        {"(0040,0275)[]", ""},
        {"(0040,0275)[x].(0008,0050)", ""},
        {"NoSuchKeyword[0].Modality", ""},
        {"ScheduledProcedureStepSequence[0].NoSuchKeyword", ""},
        {"(7FE1,1001)[0].(7FE1,1073)[0].(7FE1,1075)[7].(7FE1,1058)", ""},  // a number, not a string
        {"(7FE1,1057)", ""},                               // only inside the sequences
        {"7FE1,1057)", ""},
        {"(7FE1,1001)[0].(zz,1010)", ""},
        {"(7FE1,1001)[0].(7FE1)", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Value(c.path), c.value) << c.path;
}

// On success the error text goes from "stale" to empty; on failure the item is null and the text
// names the path.
TEST_F(TagPathFixture, ItemPathErrorsNameThePath)
{
    const struct {
        const char* path;
        const char* error;  // empty: the item is found
    } cases[] = {
        {"(7FE1,1001)[0].(7FE1,1073)[0]", ""},
        {"(7FE1,1001)[0]x", "parse error in path '(7FE1,1001)[0]x'."},
        {"(7FE1,1001)(7FE1,1073)", "parse error in path '(7FE1,1001)(7FE1,1073)'."},
        {"(0040,0275)[0]", "error: attribute not found in dataset (path is '(0040,0275)[0]')"},
        {"(0010,0010)[0]", "error: attribute is not a sequence (path is '(0010,0010)[0]')"},
        {"(7FE1,1001)[3]", "error: cannot allocate item in sequence (path is '(7FE1,1001)[3]')"},
        {"(7FE1,1001)[0].", "error: path '(7FE1,1001)[0].' incomplete."},
        {"(7FE1,1001)", "error: path '(7FE1,1001)' incomplete."},
        {"", "error: path '' incomplete."},
    };
    for (const auto& c : cases) {
        OFString error = "stale";
        DcmItem* item = ResolveItemPath(file_->getDataset(), c.path, error);
        // Null exactly when an error text is expected.
        EXPECT_EQ(item == nullptr, *c.error != '\0') << c.path;
        EXPECT_EQ(std::string(error.c_str()), c.error) << c.path;
    }
    // The item reached is the one the path names, not a copy.
    OFString error;
    // The returned pointer is inside file_'s data set: reading (7FE1,1010) from it gives the same
    // "first level" as the full path does.
    DcmItem* item = ResolveItemPath(file_->getDataset(), "(7FE1,1001)[0]", error);
    ASSERT_NE(item, nullptr);
    const char* text = nullptr;
    ASSERT_TRUE(item->findAndGetString(DcmTagKey(0x7FE1, 0x1010), text).good());
    EXPECT_STREQ(text, "first level");
}

// SplitTargetTag cuts the last step off path in place and parses it. The expected rests show two
// things. A path with no "." that ends in "]" loses only the "]", which then fails the keyword
// look-up. A bad path without "(" stays whole.
TEST(TagPath, TargetSplitConditionsAndRest)
{
    const struct {
        const char* path;
        const char* rest;
        const char* error;  // empty: normal
        DcmTagKey target;
    } cases[] = {
        {"(7FE1,1001)[0].(7FE1,1057)", "(7FE1,1001)[0]", "", DcmTagKey(0x7FE1, 0x1057)},
        {"(6005,1010)", "", "", DcmTagKey(0x6005, 0x1010)},
        {"Sequence[0].Modality", "Sequence[0]", "", DcmTagKey(0x0008, 0x0060)},
        {"Modality", "", "", DcmTagKey(0x0008, 0x0060)},
        {"7FE1,1057)", "7FE1,1057)", "Invalid tag path!", DcmTagKey()},
        {"A[0].(7FE1)", "A[0]", "Invalid target tag!", DcmTagKey()},
        {"A[0].Nonsense", "A[0]", "Nonsense not found in Dictionary!", DcmTagKey()},
        {"A[0]", "A[0", "] not found in Dictionary!", DcmTagKey()},
        {"A[0].", "A[0]", " not found in Dictionary!", DcmTagKey()},
    };
    for (const auto& c : cases) {
        OFString path = c.path;
        DcmTagKey target;
        const OFCondition result = SplitTargetTag(path, target);
        EXPECT_EQ(std::string(path.c_str()), c.rest) << c.path;
        if (*c.error) {
            EXPECT_TRUE(result.bad()) << c.path;
            EXPECT_STREQ(result.text(), c.error) << c.path;
        } else {
            EXPECT_TRUE(result.good()) << c.path << ": " << result.text();
            EXPECT_EQ(target, c.target) << c.path;
        }
    }
}

TEST(TagPath, TokensAndKeywords)
{
    const OFString path = "(7fe1,1001)[12].Modality[x]";
    int position = 0;
    DcmTagKey tag;
    unsigned long index = 0;
    // position moves forward past each token read. "[x]" after a keyword is a parse error, and a
    // position at the end of the text gives TagPathEnd.
    EXPECT_EQ(NextPathToken(path, position, tag, index), TagPathTag);
    EXPECT_EQ(tag, DcmTagKey(0x7FE1, 0x1001));
    EXPECT_EQ(NextPathToken(path, position, tag, index), TagPathIndex);
    EXPECT_EQ(index, 12u);
    EXPECT_EQ(NextPathToken(path, position, tag, index), TagPathSeparator);
    EXPECT_EQ(NextPathToken(path, position, tag, index), TagPathTag);
    EXPECT_EQ(tag, DcmTagKey(0x0008, 0x0060));
    EXPECT_EQ(NextPathToken(path, position, tag, index), TagPathParseError);

    position = static_cast<int>(path.length());
    EXPECT_EQ(NextPathToken(path, position, tag, index), TagPathEnd);

    // Keywords match only in their exact letter case: "patientid" and the empty name give the same
    // (FFFF,FFFF) key.
    EXPECT_EQ(LookupTagByName("PatientID"), DcmTagKey(0x0010, 0x0020));
    EXPECT_EQ(LookupTagByName("patientid"), DcmTagKey(0xFFFF, 0xFFFF));
    EXPECT_EQ(LookupTagByName(""), DcmTagKey(0xFFFF, 0xFFFF));
}
