#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcdict.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "fake_results.h"
#include "server/run/active_configuration.h"
#include "server/demo/demo_configuration.h"
#include "server/query/find_results_mediator_impl.h"
#include "server/query/server_query_definition.h"

using servertest::FakeField;
using servertest::FakeResults;
using servertest::FakeRow;

namespace {

// Answers sub-queries as the test says and remembers what it was asked.
class SubQueryConfiguration : public CorvaneDemo {
public:
    IResultsIterator* FindSubQuery(const char*, IField* column, IQueryDefinition* subQuery) override
    {
        columns.push_back(column->Name());
        definitions.push_back(subQuery);
        return answer ? answer() : nullptr;
    }
    std::function<IResultsIterator*()> answer;
    std::vector<std::string> columns;
    std::vector<IQueryDefinition*> definitions;
};

class FindResultsMediatorTest : public testing::Test {
protected:
    void SetUp() override
    {
        saved_ = activeConfiguration;
        activeConfiguration = &configuration;
    }
    void TearDown() override { activeConfiguration = saved_; }

    SubQueryConfiguration configuration;

private:
    ICorvaneConfiguration* saved_ = nullptr;
};

DcmDataset WorklistQuery()
{
    DcmDataset query;
    DcmItem* item = nullptr;
    query.findOrCreateSequenceItem(DCM_ScheduledProcedureStepSequence, item);
    item->putAndInsertString(DCM_Modality, "MR");
    return query;
}

unsigned long Items(DcmItem& response, const DcmTagKey& tag, bool& present)
{
    DcmSequenceOfItems* sequence = nullptr;
    present = response.findAndGetSequence(tag, sequence).good() && sequence;
    return present ? sequence->card() : 0;
}

// True when a writer gets the dictionary within a second: no reader kept its lock.
bool DictionaryFree()
{
    auto writer = std::async(std::launch::async, [] {
        dcmDataDict.wrlock();
        dcmDataDict.wrunlock();
    });
    return writer.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
}

}  // namespace

TEST_F(FindResultsMediatorTest, SequencesComeFromSubQueriesOfMatchingSequenceKeys)
{
    DcmDataset query = WorklistQuery();
    int deleted = 0;
    configuration.answer = [&deleted] {
        return new FakeResults({FakeRow({FakeField::Text("Modality", "MR")}),
                                FakeRow({FakeField::Text("Modality", "CT")}),
                                FakeRow({FakeField::Text("Modality", "US")})},
                               &deleted);
    };
    {
        FindResultsMediatorImpl mediator(
            std::unique_ptr<IResultsIterator>(
                new FakeResults({FakeRow({FakeField::Text("ScheduledProcedureStepSequence", "sps"),
                                          FakeField::Text("ReferencedStudySequence", "none"),
                                          FakeField::Text("scheduledprocedurestepsequence", "not a keyword")}),
                                 FakeRow({FakeField::Empty("ScheduledProcedureStepSequence", FieldSubQuery)})},
                                &deleted)),
            std::unique_ptr<QueryDefinition>(new QueryDefinition(&query, nullptr)));

        std::unique_ptr<DcmDataset> response(mediator.Current());
        mediator.MoveNext();
        bool present = false;
        EXPECT_EQ(Items(*response, DCM_ScheduledProcedureStepSequence, present), 3u);
        EXPECT_FALSE(response->tagExists(DCM_ReferencedStudySequence)) << "no sequence key in the query";
        ASSERT_EQ(configuration.columns, std::vector<std::string>{"ScheduledProcedureStepSequence"});
        // the sub-query gets the nested keys of the query's sequence
        EXPECT_EQ(configuration.definitions[0]->Current()->Name(), std::string("Modality"));

        // a column without value: an empty sequence and no sub-query
        response.reset(mediator.Current());
        mediator.MoveNext();
        EXPECT_EQ(Items(*response, DCM_ScheduledProcedureStepSequence, present), 0u);
        EXPECT_TRUE(present);
        EXPECT_EQ(configuration.columns.size(), 1u);
        EXPECT_TRUE(mediator.IsEnd());
    }
    EXPECT_EQ(deleted, 1 + 1) << "the results and the sub-query's";

    // A sub-query without an answer gives an empty sequence as well.
    configuration.answer = nullptr;
    FindResultsMediatorImpl unanswered(
        std::unique_ptr<IResultsIterator>(
            new FakeResults({FakeRow({FakeField::Text("ScheduledProcedureStepSequence", "s")})})),
        std::unique_ptr<QueryDefinition>(new QueryDefinition(&query, nullptr)));
    std::unique_ptr<DcmDataset> response(unanswered.Current());
    bool present = false;
    EXPECT_EQ(Items(*response, DCM_ScheduledProcedureStepSequence, present), 0u);
    EXPECT_TRUE(present);
}

TEST_F(FindResultsMediatorTest, CombinedWorklistRangesLeaveTheResponses)
{
    DcmDataset query = WorklistQuery();
    configuration.answer = [] {
        return new FakeResults({FakeRow({FakeField::Text("ScheduledProcedureStepStartDateTime", "20240105090000"),
                                         FakeField::Text("DateTime", "20240105100000"),
                                         FakeField::Text("ScheduledProcedureStepStartDate", "20240105")})});
    };
    FindResultsMediatorImpl mediator(
        std::unique_ptr<IResultsIterator>(
            new FakeResults({FakeRow({FakeField::Text("ScheduledProcedureStepSequence", "s")})})),
        std::unique_ptr<QueryDefinition>(new QueryDefinition(&query, nullptr)), RewrittenWorklistRanges{true, true});
    std::unique_ptr<DcmDataset> response(mediator.Current());
    DcmItem* step = nullptr;
    ASSERT_TRUE(response->findAndGetSequenceItem(DCM_ScheduledProcedureStepSequence, step, 0).good());
    EXPECT_FALSE(step->tagExists(DCM_ScheduledProcedureStepStartDateTime));
    EXPECT_FALSE(step->tagExists(DCM_DateTime));
    EXPECT_TRUE(step->tagExists(DCM_ScheduledProcedureStepStartDate));
}

TEST_F(FindResultsMediatorTest, FailingConfigurationLeavesNoLockAndTheResultsAreDeleted)
{
    DcmDataset query = WorklistQuery();
    configuration.answer = []() -> IResultsIterator* { throw std::runtime_error("sub-query failed"); };
    int deleted = 0;
    {
        FakeRow failing({FakeField::Text("PatientName", "Doe^John"), FakeField::Text("PatientID", "1")});
        failing.throwAt_ = 1;
        FindResultsMediatorImpl mediator(
            std::unique_ptr<IResultsIterator>(
                new FakeResults({FakeRow({FakeField::Text("PatientName", "Doe^John"),
                                          FakeField::Text("ScheduledProcedureStepSequence", "s")}),
                                 failing},
                                &deleted)),
            std::unique_ptr<QueryDefinition>(new QueryDefinition(&query, nullptr)));
        EXPECT_THROW(delete mediator.Current(), std::runtime_error);
        EXPECT_TRUE(DictionaryFree());
        mediator.MoveNext();
        EXPECT_THROW(delete mediator.Current(), std::runtime_error);
        EXPECT_TRUE(DictionaryFree());
    }
    EXPECT_EQ(deleted, 1);
}

TEST_F(FindResultsMediatorTest, ResponsesWithTextBeyondAsciiSayUtf8)
{
    DcmDataset query = WorklistQuery();
    configuration.answer = [] { return new FakeResults({FakeRow({FakeField::Text("Modality", "MR"),
                                                                 FakeField::Text("ScheduledStationName", "Zürich")})}); };
    FindResultsMediatorImpl mediator(
        std::unique_ptr<IResultsIterator>(
            new FakeResults({FakeRow({FakeField::Text("PatientName", "M\xC3\xBCller^Hans")}),
                             FakeRow({FakeField::Text("PatientName", "Smith^John")}),
                             FakeRow({FakeField::Text("PatientName", "Smith^John"),
                                      FakeField::Text("ScheduledProcedureStepSequence", "1")})})),
        std::unique_ptr<QueryDefinition>(new QueryDefinition(&query, nullptr)), RewrittenWorklistRanges{false, false});
    std::vector<std::string> sets;
    for (; !mediator.IsEnd(); mediator.MoveNext()) {
        std::unique_ptr<DcmDataset> response(mediator.Current());
        OFString set;
        sets.push_back(response->findAndGetOFString(DCM_SpecificCharacterSet, set).good() ? set.c_str() : "(none)");
    }
    // in the response itself, none, and in an item of a sequence
    EXPECT_EQ(sets, (std::vector<std::string>{"ISO_IR 192", "(none)", "ISO_IR 192"}));
}
