/*
 * Checks how ReadCommitResultItems and FindSequence treat a sequence tag holding another kind of
 * element, a sequence nested one level down, and items with missing or odd fields. It also checks
 * what WriteFailedText makes of those items. Reference builds a bare item and leaves out either
 * UID when it is passed null.
 */
#include <gtest/gtest.h>

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "dcmtk/dcmdata/dcvrui.h"
#include "dcmtk/dcmdata/dcvrul.h"
#include "server/association/commit_result_items.h"
#include "server/query/find_sequence.h"
#include "support/test_support.h"

namespace {

DcmItem* Reference(const char* sopClass, const char* sopInstance)
{
    auto* item = new DcmItem;
    if (sopClass)
        item->putAndInsertString(DCM_ReferencedSOPClassUID, sopClass);
    if (sopInstance)
        item->putAndInsertString(DCM_ReferencedSOPInstanceUID, sopInstance);
    return item;
}

}  // namespace

TEST(CommitResultItems, SomethingElseUnderASequenceTagIsNoSequence)
{
    DcmDataset dataset;
    // A UI element sits under the sequence tag, so FindSequence answers EC_InvalidVR and leaves
    // the target empty, and reading it fails with a warning.
    auto* notASequence = new DcmUniqueIdentifier(DcmTag(DCM_FailedSOPSequence, EVR_UI));
    notASequence->putString("1.2.3");
    dataset.insert(notASequence);

    DcmSequenceOfItems sequence(DCM_FailedSOPSequence);
    EXPECT_EQ(FindSequence(&dataset, sequence), EC_InvalidVR);
    EXPECT_EQ(sequence.card(), 0u);
    std::vector<CommitResultItem> items;
    testsupport::CapturedLog log(LOG_WARNING);
    EXPECT_FALSE(ReadCommitResultItems(dataset, DCM_FailedSOPSequence, true, items));
    EXPECT_TRUE(log.Contains("FailedSOPSequence is not a sequence")) << log.Text();
    // An absent sequence is an empty one.
    EXPECT_TRUE(ReadCommitResultItems(dataset, DCM_ReferencedSOPSequence, false, items));
    EXPECT_TRUE(items.empty());
}

TEST(CommitResultItems, NestedSequencesAreNotLookedInto)
{
    DcmDataset dataset;
    // The reference sits inside an item of another sequence. Only the top level of the dataset is
    // searched, so the lookup finds nothing.
    auto* outer = new DcmSequenceOfItems(DCM_ReferencedStudySequence);
    auto* item = new DcmItem;
    auto* inner = new DcmSequenceOfItems(DCM_ReferencedSOPSequence);
    inner->append(Reference("c1", "i1"));
    item->insert(inner);
    outer->append(item);
    dataset.insert(outer);
    DcmSequenceOfItems sequence(DCM_ReferencedSOPSequence);
    EXPECT_EQ(FindSequence(&dataset, sequence), EC_TagNotFound);
}

TEST(CommitResultItems, ItemsKeepTheirOrderAndGapsReachTheTextWriter)
{
    DcmDataset dataset;
    auto* failed = new DcmSequenceOfItems(DCM_FailedSOPSequence);
    DcmItem* withReason = Reference("c1", "i1");
    withReason->putAndInsertUint16(DCM_FailureReason, 0x0112);
    failed->append(withReason);
    failed->append(Reference(nullptr, "i2"));
    DcmItem* reasonOfOtherKind = Reference("c3", "i3");
    // A failure reason stored as UL instead of US is read as absent.
    auto* reasonAsUL = new DcmUnsignedLong(DcmTag(DCM_FailureReason, EVR_UL));
    reasonAsUL->putUint32(0x0110);
    reasonOfOtherKind->insert(reasonAsUL);
    failed->append(reasonOfOtherKind);
    // This class UID contains the separator character.
    failed->append(Reference("c;4", "i4"));
    dataset.insert(failed);

    std::vector<CommitResultItem> items;
    ASSERT_TRUE(ReadCommitResultItems(dataset, DCM_FailedSOPSequence, true, items));
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].failureReason.value_or(0), 0x0112);
    EXPECT_EQ(items[1].sopClassUID, "");
    EXPECT_FALSE(items[2].failureReason.has_value());
    testsupport::CapturedLog log(LOG_WARNING);
    // 0x0112 is 274. The item with no class UID and the one whose class holds ';' are left out,
    // each with a warning, and the UL reason is written as 0.
    EXPECT_EQ(WriteFailedText(items), "c1;i1;274;c3;i3;0;");
    EXPECT_EQ(log.Lines().size(), 2u) << log.Text();
}
