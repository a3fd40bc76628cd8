#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "commitment_database.h"
#include "counting_dal.h"
#include "plugin/commitment/commit_bookkeeping.h"
#include "plugin/commitment/commit_results_pass.h"
#include "plugin/commitment/commit_statements.h"
#include "plugin/commitment/owed_commit_results.h"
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

    // The calling thread reads the transaction's result for its association, as a worker does; the
    // request read (scm id 0 when there was none).
    CommitRequest Read(const std::string& uid)
    {
        SopReferenceList committed;
        SopReferenceList failed;
        CommitRequest read;
        if (!ReadCommitResult(Dal(), db.Storage(), uid, committed, failed, read))
            read.scmId = 0;
        return read;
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

SopReferenceList Sorted(SopReferenceList list)
{
    list.sort();
    return list;
}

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

// Asked again on its association while the result of the first request is on its way: that result
// is recorded as sent for the first request only, and the second is answered with its own instances.
TEST_P(CommitBookkeeping, ARequestAskedAgainWhileItsResultIsOnItsWayKeepsThatResult)
{
    db.AddApplication("PEER", "127.0.0.1", 4006);
    ASSERT_TRUE(RecordCommitRequest(Dal(), "PEER", "1.13", {{kCT, "1.13.1"}}));
    SopReferenceList committed;
    SopReferenceList failed;
    CommitRequest first;
    ASSERT_TRUE(ReadCommitResult(Dal(), db.Storage(), "1.13", committed, failed, first));
    EXPECT_EQ(Text(failed), std::string(kCT) + "|1.13.1,");
    ASSERT_TRUE(RecordCommitRequest(Dal(), "PEER", "1.13", {{kCT, "1.13.2"}, {kCT, "1.13.3"}}));
    RecordCommitResultSent(Dal(), first, true);
    EXPECT_EQ(db.RequestCount("1.13"), 2);
    std::list<CommitRequest> requests;
    GetUnfinishedCommitRequests(Dal(), requests);
    ASSERT_EQ(requests.size(), 1u);
    const int second = requests.front().scmId;
    EXPECT_EQ(Instances(second), std::string(kCT) + "|1.13.2|null|null\n" + kCT + "|1.13.3|null|null\n");

    committed.clear();
    failed.clear();
    CommitRequest again;
    ASSERT_TRUE(ReadCommitResult(Dal(), db.Storage(), "1.13", committed, failed, again));
    EXPECT_EQ(again.scmId, second);
    EXPECT_EQ(Text(Sorted(failed)), std::string(kCT) + "|1.13.2," + kCT + "|1.13.3,");
    RecordCommitResultSent(Dal(), again, true);
    requests.clear();
    GetUnfinishedCommitRequests(Dal(), requests);
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(Read("1.13").scmId, 0);
}

// A send that failed counts for the request it read, not for the later one of the transaction that
// the association recorded meanwhile and still owes.
TEST_P(CommitBookkeeping, AFailedSendCountsForTheRequestItRead)
{
    db.AddApplication("PEER", "127.0.0.1", 4006);
    ASSERT_TRUE(RecordCommitRequest(Dal(), "PEER", "1.15", {{kCT, "1.15.1"}}));
    const CommitRequest first = Read("1.15");
    ASSERT_GT(first.scmId, 0);
    ASSERT_TRUE(RecordCommitRequest(Dal(), "PEER", "1.15", {{kCT, "1.15.2"}}));
    const int second = Count("select max(scm_id) from STORAGE_COMMIT_REQUEST where scm_id > ", first.scmId);
    ASSERT_NE(second, first.scmId);
    RecordCommitResultSent(Dal(), first, false);
    const char retries[] = "select response_retry_count from STORAGE_COMMIT_REQUEST where scm_id = ";
    EXPECT_EQ(Count(retries, first.scmId), 1);
    EXPECT_EQ(Count(retries, second), 0);
    EXPECT_TRUE(OwedCommitResults::Instance().ClaimedHere("1.15") == second);
    EXPECT_EQ(Read("1.15").scmId, second);
}

// Another association of "PEER": it records a request on a thread of its own and owes its result
// until End(), when it gives its claims up.
class OtherAssociation {
public:
    OtherAssociation(DAL& dal, const std::string& uid, const std::string& instance)
        : thread_([this, &dal, uid, instance] {
              EXPECT_TRUE(RecordCommitRequest(dal, "PEER", uid, {{kCT, instance}}));
              recorded_.set_value();
              end_.get_future().wait();
              OwedCommitResults::Instance().ReleaseAllHere();
          })
    {
        recorded_.get_future().wait();
    }
    ~OtherAssociation() { End(); }

    void End()
    {
        if (!thread_.joinable())
            return;
        end_.set_value();
        thread_.join();
    }

private:
    std::promise<void> recorded_;
    std::promise<void> end_;
    std::thread thread_;
};

// A send takes no request that another association still owes: that one is the other association's to
// answer until it gave it up.
TEST_P(CommitBookkeeping, ASendTakesNoRequestAnotherAssociationOwes)
{
    db.AddApplication("PEER", "127.0.0.1", 4006);
    OtherAssociation other(Dal(), "1.16", "1.16.1");
    EXPECT_EQ(Read("1.16").scmId, 0);
    other.End();
    EXPECT_EQ(db.RetryCount("1.16"), 0);
    EXPECT_EQ(Read("1.16").scmId, ScmId("1.16"));
}

// The same Transaction UID asked on a second association while the first association is open (and so
// still owes its result, also when results never go back on it): neither replaces the other, and each
// is the sender's once its association ended.
TEST_P(CommitBookkeeping, ARepeatFromAnotherAssociationLeavesTheFirstToItsAssociation)
{
    db.AddApplication("PEER", "127.0.0.1", 4006);
    OtherAssociation first(Dal(), "1.17", "1.17.1");
    ASSERT_TRUE(RecordCommitRequest(Dal(), "PEER", "1.17", {{kCT, "1.17.2"}}));
    EXPECT_EQ(db.RequestCount("1.17"), 2);
    OwedCommitResults::Instance().ReleaseAllHere();
    first.End();
    std::list<CommitRequest> requests;
    GetUnfinishedCommitRequests(Dal(), requests);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(Instances(requests.front().scmId), std::string(kCT) + "|1.17.1|null|null\n");
    EXPECT_EQ(Instances(requests.back().scmId), std::string(kCT) + "|1.17.2|null|null\n");
}

// A modality that asks again while its first request is still being recorded: each association
// records, reads back and answers its own request, and no instance row loses its request.
TEST_P(CommitBookkeeping, TwoRequestsOfOneTransactionRecordedAtOnceEachKeepTheirOwnInstances)
{
    const int kItems = 200;
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE(round);
        const std::string uid = "1.2.20." + std::to_string(round);
        std::atomic<int> ready{0};
        std::string read[2];
        std::thread workers[2];
        for (int w = 0; w < 2; ++w)
            workers[w] = std::thread([&, w] {
                const std::string prefix = uid + "." + std::to_string(w + 1) + ".";
                SopReferenceList items;
                for (int i = 1; i <= kItems; ++i)
                    items.push_back({kCT, prefix + std::to_string(i)});
                ++ready;
                while (ready < 2)
                    std::this_thread::yield();
                if (!RecordCommitRequest(Dal(), w == 0 ? "PEER" : "PEER2", uid, items))
                    return;
                SopReferenceList committed;
                SopReferenceList failed;
                CommitRequest sending;
                if (ReadCommitResult(Dal(), db.Storage(), uid, committed, failed, sending)) {
                    read[w] = Text(Sorted(failed)) + "/" + Text(committed);
                    // Answered: a later request of the transaction replaces this one.
                    RecordCommitResultSent(Dal(), sending, true);
                }
                OwedCommitResults::Instance().ReleaseAllHere();
            });
        for (std::thread& worker : workers)
            worker.join();
        for (int w = 0; w < 2; ++w) {
            SopReferenceList expected;
            for (int i = 1; i <= kItems; ++i)
                expected.push_back({kCT, uid + "." + std::to_string(w + 1) + "." + std::to_string(i)});
            EXPECT_EQ(read[w], Text(Sorted(expected)) + "/") << "requester " << w + 1;
        }
        EXPECT_EQ(Dal().GetInt(SqlStatement("select count(*) from STORAGE_COMMIT_REQUEST_INSTANCES I where not exists "
                                            "(select 1 from STORAGE_COMMIT_REQUEST R where R.scm_id = I.scm_id)")),
                  0);
    }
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
    CommitRequest read;
    ASSERT_TRUE(ReadCommitResult(Dal(), db.Storage(), "1.7", committed, failed, read));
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
    EXPECT_EQ(Read("1.7").scmId, 0);

}

TEST_P(CommitBookkeeping, ARequesterWithoutAddressGetsItsResultOnItsAssociationOnly)
{
    db.AddStoredInstance(kCT, "1.8.1");
    ASSERT_TRUE(RecordCommitRequest(Dal(), "STRANGER", "1.8", {{kCT, "1.8.1"}, {kCT, "1.8.2"}}));
    SopReferenceList committed;
    SopReferenceList failed;
    CommitRequest read;
    ASSERT_TRUE(ReadCommitResult(Dal(), db.Storage(), "1.8", committed, failed, read));
    EXPECT_EQ(Text(committed), std::string(kCT) + "|1.8.1,");
    EXPECT_EQ(Text(failed), std::string(kCT) + "|1.8.2,");

    // That send failed: nobody else can deliver it, which is said once, and it is unfinished no more.
    const std::string undeliverable = "Storage Commitment: the result cannot be sent to STRANGER: no address is known "
                                      "for that AE title. SCM ID: " +
                                      std::to_string(ScmId("1.8"));
    testsupport::CapturedLog log;
    RecordCommitResultSent(Dal(), read, false);
    EXPECT_TRUE(log.Contains(undeliverable)) << log.Text();
    EXPECT_EQ(db.RetryCount("1.8"), 1);
    std::list<CommitRequest> requests;
    GetUnfinishedCommitRequests(Dal(), requests);
    EXPECT_TRUE(requests.empty());

    // Known at last, it is the results sender's.
    db.AddApplication("STRANGER", "127.0.0.1", 4007);
    GetUnfinishedCommitRequests(Dal(), requests);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front().host, "127.0.0.1");
    EXPECT_EQ(requests.front().port, 4007);
    EXPECT_EQ(requests.front().retryCount, 1);
}

// Years of answered requests beside the few that wait: a pass reads none of them and runs no more
// statements than over an empty table.
TEST_P(CommitBookkeeping, APassCostsTheSameWithAHundredThousandAnsweredRequests)
{
    const std::atomic<bool> running{false};
    db.AddApplication("PEER", "127.0.0.1", 4006);
    commitmenttest::CountingDal empty(Dal());
    CommitResultsPass(empty, "CORVANE", db.Storage()).Run(running);

    // Straight into the tables: half answered on their association, half by the results sender.
    const std::string digits = "(select 0 d union all select 1 union all select 2 union all select 3 union all "
                               "select 4 union all select 5 union all select 6 union all select 7 union all "
                               "select 8 union all select 9)";
    Dal().Execute(SqlStatement("insert into STORAGE_COMMIT_REQUEST (scm_source_ae, scm_transaction_uid, scm_kind, "
                               "response_status, response_sent_on_assoc) "
                               "select 'PEER', n, '1', (n % 2) * 3, 1 - n % 2 from (select a.d + 10 * b.d + "
                               "100 * c.d + 1000 * e.d + 10000 * f.d as n from " +
                               digits + " a, " + digits + " b, " + digits + " c, " + digits + " e, " + digits +
                               " f) numbers"));
    Dal().Execute(SqlStatement("insert into STORAGE_COMMIT_REQUEST_INSTANCES (scm_id, sop_class_uid, sop_instance_uid) "
                               "select scm_id, 'c', scm_transaction_uid from STORAGE_COMMIT_REQUEST"));
    // And through the bookkeeping, with and without the requester's address.
    for (const char* ae : {"PEER", "STRANGER"}) {
        const std::string uid = std::string("1.12.") + ae[0];
        ASSERT_TRUE(RecordCommitRequest(Dal(), ae, uid, {{kCT, "1.12.1"}}));
        RecordCommitResultSent(Dal(), Read(uid), true);
    }
    EXPECT_EQ(Count("select count(*) from STORAGE_COMMIT_REQUEST where response_retry_count = ", 0), 100002);

    commitmenttest::CountingDal full(Dal());
    CommitResultsPass(full, "CORVANE", db.Storage()).Run(running);
    EXPECT_EQ(full.CommitRequestsRead(), 0);
    EXPECT_EQ(full.Statements(), empty.Statements());
    EXPECT_EQ(db.ResponseStatus("1.12.P"), 0);
}

TEST_P(CommitBookkeeping, SendOutcomesOnTheRequestingAssociation)
{
    db.AddApplication("PEER", "127.0.0.1", 4006);
    ASSERT_TRUE(RecordCommitRequest(Dal(), "PEER", "1.9", {{kCT, "1.9.1"}}));
    testsupport::CapturedLog log;
    // Failed twice: the second time no association owes it, and this one takes it up again.
    for (int i = 0; i < 2; ++i) {
        const CommitRequest read = Read("1.9");
        ASSERT_EQ(read.scmId, ScmId("1.9"));
        RecordCommitResultSent(Dal(), read, false);
    }
    EXPECT_FALSE(log.Contains("Storage Commitment: the result cannot be sent")) << log.Text();
    EXPECT_EQ(db.RetryCount("1.9"), 2);
    EXPECT_EQ(db.ResponseStatus("1.9"), 0);
    // A result the peer reported while this one was on its way.
    const CommitRequest read = Read("1.9");
    SetCommitResponseStatus(Dal(), ScmId("1.9"), 2);
    RecordCommitResultSent(Dal(), read, true);
    EXPECT_EQ(db.ResponseStatus("1.9"), 0);
    EXPECT_EQ(db.RetryCount("1.9"), 2);

    // Sent: the status stays 0, and the request is finished.
    ASSERT_TRUE(RecordCommitRequest(Dal(), "PEER", "1.9.2", {{kCT, "1.9.1"}}));
    RecordCommitResultSent(Dal(), Read("1.9.2"), true);
    EXPECT_EQ(db.ResponseStatus("1.9.2"), 0);
    EXPECT_EQ(Read("1.9.2").scmId, 0);
    std::list<CommitRequest> requests;
    GetUnfinishedCommitRequests(Dal(), requests);
    EXPECT_TRUE(requests.empty());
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
