#include <gtest/gtest.h>

#include "commitment_database.h"
#include "plugin/commitment/commit_bookkeeping.h"
#include "plugin/commitment/commit_statements.h"
#include "support/test_support.h"

using commitmenttest::Backend;
using commitmenttest::CommitmentDatabase;

namespace {

const char kCT[] = "1.2.840.10008.5.1.4.1.1.2";
const char kMR[] = "1.2.840.10008.5.1.4.1.1.4";

class CommitBookkeeping : public ::testing::TestWithParam<Backend> {
protected:
    CommitBookkeeping() : db(GetParam(), folder.Path(), testsupport::FreePort()) {}

    DAL& Dal() { return db.Dal(); }

    int Count(const std::string& sql, int value)
    {
        SqlStatement statement(sql);
        statement.Integer(value);
        return Dal().GetInt(statement);
    }

    int ScmId(const std::string& uid)
    {
        return GetCommitRequestId(Dal(), uid);
    }

    // "class|instance|status|reason" of the request's instances by instance UID, NULL as "null".
    std::string Instances(int scmId)
    {
        SopReferenceList items;
        SqlStatement select("select scm_id, sop_class_uid, sop_instance_uid from STORAGE_COMMIT_REQUEST_INSTANCES "
                            "where scm_id = ");
        select.Integer(scmId).Sql(" order by sop_instance_uid");
        Dal().GetInstancePairs(select, items);
        std::string text;
        for (const auto& item : items)
            text += item.first + "|" + item.second + "|" + InstanceValue("status", scmId, item.second) + "|" +
                    InstanceValue("failure_reason", scmId, item.second) + "\n";
        return text;
    }

    std::string InstanceValue(const char* column, int scmId, const std::string& instance)
    {
        SqlStatement select("select coalesce(");
        select.Sql(column).Sql(", -1) from STORAGE_COMMIT_REQUEST_INSTANCES where scm_id = ").Integer(scmId);
        select.Sql(" and sop_instance_uid = ").Text(instance);
        const std::string value = Dal().GetString(select);
        return value == "-1" ? "null" : value;
    }

    testsupport::TempDir folder;
    CommitmentDatabase db;
};

std::string Text(const SopReferenceList& list)
{
    std::string text;
    for (const auto& item : list)
        text += item.first + "|" + item.second + ",";
    return text;
}

}  // namespace

TEST_P(CommitBookkeeping, ARepeatedTransactionReplacesTheRequestAndItsInstances)
{
    ASSERT_TRUE(RecordCommitRequest(Dal(), "PEER", "1.2.9", {{kCT, "1.2.9.1"}, {kCT, "1.2.9.2"}}));
    const int first = ScmId("1.2.9");
    ASSERT_GT(first, 0);
    ASSERT_TRUE(RecordCommitRequest(Dal(), "PEER2", "1.2.9", {{kMR, "1.2.9.3"}}));
    const int second = ScmId("1.2.9");
    EXPECT_NE(first, second);
    EXPECT_EQ(db.RequestCount("1.2.9"), 1);
    EXPECT_EQ(Count("select count(*) from STORAGE_COMMIT_REQUEST_INSTANCES where scm_id = ", first), 0);
    EXPECT_EQ(Instances(second), std::string(kMR) + "|1.2.9.3|null|null\n");
    EXPECT_EQ(db.ResponseStatus("1.2.9"), 0);

    // No items: the request row alone.
    ASSERT_TRUE(RecordCommitRequest(Dal(), "PEER", "1.2.10", {}));
    EXPECT_EQ(db.ResponseStatus("1.2.10"), 0);
    EXPECT_EQ(db.RetryCount("1.2.10"), 0);
    EXPECT_EQ(Instances(ScmId("1.2.10")), "");
}

TEST_P(CommitBookkeeping, ReportedResultsSetInstanceStatusesAndTheResponseStatus)
{
    struct Case {
        uint16_t eventType;
        const char* committed;
        const char* failed;
        int responseStatus;
        std::string instances;
    };
    const std::string ct(kCT);
    const Case cases[] = {
        {1, "1.2.840.10008.5.1.4.1.1.2;1.5.1;1.2.840.10008.5.1.4.1.1.2;1.5.2;", "", 1,
         ct + "|1.5.1|1|null\n" + ct + "|1.5.2|1|null\n" + ct + "|1.5.3|null|null\n"},
        // Runs of separators count as one; an item without its instance UID ends the text.
        {2, ";;1.2.840.10008.5.1.4.1.1.2;;1.5.1;1.2.840.10008.5.1.4.1.1.2;",
         "1.2.840.10008.5.1.4.1.1.2;1.5.2;abc;1.2.840.10008.5.1.4.1.1.2;1.5.3;70000;", 2,
         ct + "|1.5.1|1|null\n" + ct + "|1.5.2|2|0\n" + ct + "|1.5.3|2|4464\n"},
        {3, "", "1.2.840.10008.5.1.4.1.1.2;1.5.3;274;1.2.840.10008.5.1.4.1.1.2;", 2,
         ct + "|1.5.1|null|null\n" + ct + "|1.5.2|null|null\n" + ct + "|1.5.3|2|274\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eventType);
        ASSERT_TRUE(RecordCommitRequest(Dal(), "PEER", "1.5", {{kCT, "1.5.1"}, {kCT, "1.5.2"}, {kCT, "1.5.3"}}));
        EXPECT_TRUE(RecordCommitResult(Dal(), "1.5", c.committed, c.failed, c.eventType));
        EXPECT_EQ(db.ResponseStatus("1.5"), c.responseStatus);
        EXPECT_EQ(Instances(ScmId("1.5")), c.instances);
    }
    // No request of that transaction: nothing written.
    EXPECT_FALSE(RecordCommitResult(Dal(), "1.6", "1.2.840.10008.5.1.4.1.1.2;1.5.1;", "", 1));
    EXPECT_EQ(db.ResponseStatus("1.5"), 2);
    EXPECT_EQ(db.RequestCount("1.6"), 0);
}

TEST_P(CommitBookkeeping, OnlyInstancesOnRecordWithTheirFileInPlaceAreCommitted)
{
    db.AddApplication("PEER", "127.0.0.1", 4006);
    db.AddStoredInstance(kCT, "1.7.1");
    db.AddStoredInstance(kCT, "1.7.2", false);  // on record, file gone
    db.AddStoredInstance(kMR, "1.7.3");         // another class
    ASSERT_TRUE(RecordCommitRequest(Dal(), "PEER", "1.7",
                                    {{kCT, "1.7.1"}, {kCT, "1.7.2"}, {kCT, "1.7.3"}, {kCT, "1.7.4"}}));
    SopReferenceList committed;
    SopReferenceList failed;
    ASSERT_TRUE(ReadCommitResult(Dal(), db.Storage(), "1.7", committed, failed));
    EXPECT_EQ(Text(committed), std::string(kCT) + "|1.7.1,");
    failed.sort();
    EXPECT_EQ(Text(failed), std::string(kCT) + "|1.7.2," + kCT + "|1.7.3," + kCT + "|1.7.4,");

    // The unfinished list carries the requester's address; a sent result leaves it.
    std::list<CommitRequest> requests;
    GetUnfinishedCommitRequests(Dal(), requests);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front().aeTitle, "PEER");
    EXPECT_EQ(requests.front().host, "127.0.0.1");
    EXPECT_EQ(requests.front().port, 4006);
    EXPECT_EQ(requests.front().transactionUID, "1.7");
    SetCommitResponseStatus(Dal(), requests.front().scmId, 3);
    EXPECT_FALSE(ReadCommitResult(Dal(), db.Storage(), "1.7", committed, failed));

    // A requester the database doesn't know has no address to send to.
    ASSERT_TRUE(RecordCommitRequest(Dal(), "STRANGER", "1.8", {{kCT, "1.7.1"}}));
    EXPECT_FALSE(ReadCommitResult(Dal(), db.Storage(), "1.8", committed, failed));
}

TEST_P(CommitBookkeeping, SendOutcomesOnTheRequestingAssociation)
{
    db.AddApplication("PEER", "127.0.0.1", 4006);
    ASSERT_TRUE(RecordCommitRequest(Dal(), "PEER", "1.9", {{kCT, "1.9.1"}}));
    RecordCommitResultSent(Dal(), "1.9", false);
    RecordCommitResultSent(Dal(), "1.9", false);
    EXPECT_EQ(db.RetryCount("1.9"), 2);
    EXPECT_EQ(db.ResponseStatus("1.9"), 0);
    SetCommitResponseStatus(Dal(), ScmId("1.9"), 2);
    RecordCommitResultSent(Dal(), "1.9", true);
    EXPECT_EQ(db.ResponseStatus("1.9"), 0);
    EXPECT_EQ(db.RetryCount("1.9"), 2);
}

TEST_P(CommitBookkeeping, TriggerOnScmHandsTheRequestToTheDatabase)
{
    const bool procedures = GetParam() == Backend::MariaDB;
    for (const char* value : {"true", " 1", "1"}) {
        SCOPED_TRACE(value);
        db.SetConfig("trigger_on_scm", value);
        testsupport::CapturedLog log;
        const std::string uid = std::string("1.10.") + std::to_string(std::string(value).size());
        ASSERT_TRUE(RecordCommitRequest(Dal(), "PEER", uid, {{kCT, "1.10.1"}}));
        const int id = ScmId(uid);
        const bool triggered = std::string(value) == "1";
        if (procedures) {
            EXPECT_EQ(Count("select count(*) from WORK_QUEUE where scm_id = ", id), triggered ? 1 : 0);
        }
        EXPECT_EQ(log.Contains("Storage Commitment: trigger_on_scm is 1, but the SQLite database has no procedure "
                               "QueueTaskFromSCM. SCM ID: " +
                               std::to_string(id)),
                  triggered && !procedures)
            << log.Text();
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, CommitBookkeeping, ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             return commitmenttest::BackendName(info.param);
                         });
