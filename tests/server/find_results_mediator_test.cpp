/*
 * Drives FindResultsMediatorImpl with result rows built in memory and checks the DICOM responses
 * it builds. For each test, the fixture points the global activeConfiguration at a
 * SubQueryConfiguration and afterwards restores the previous one. Sequence columns in a row are
 * then answered by whatever lambda the test stores in answer, and the configuration records the
 * column and query definition it was asked with. The tests cover which sequence keys start
 * sub-queries, filtering of steps by worklist keys, character set reporting, freeing of dictionary
 * locks and result iterators on failure, and which attributes a response holds.
 */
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
#include "server/query/worklist_ranges.h"

using servertest::FakeField;
using servertest::FakeResults;
using servertest::FakeRow;

namespace {

// Answers sub-queries as the test says and remembers what it was asked.
class SubQueryConfiguration : public CorvaneDemo {
public:
    // The column and definition are recorded before answering, so tests can inspect them even when
    // answer is empty and null comes back; the first argument is ignored.
    IResultsIterator* FindSubQuery(const char*, IField* column, IQueryDefinition* subQuery) override
    {
        columns.push_back(column->Name());
        definitions.push_back(subQuery);
        return answer ? answer() : nullptr;
    }
    std::function<IResultsIterator*()> answer;
    std::vector<std::string> columns;
    // Pointers kept only for inspection during a test; this class never deletes them.
    std::vector<IQueryDefinition*> definitions;
};

class FindResultsMediatorTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The previous global is saved here and put back in TearDown, so code run after the test
        // sees the configuration that was active before it.
        saved_ = activeConfiguration;
        activeConfiguration = &configuration;
    }
    void TearDown() override { activeConfiguration = saved_; }

    SubQueryConfiguration configuration;

private:
    ICorvaneConfiguration* saved_ = nullptr;
};

// Asks for the patient's name and for MR steps with their station names.
DcmDataset WorklistQuery()
{
    DcmDataset query;
    // An empty value makes PatientName a key to return without restricting the match.
    query.putAndInsertString(DCM_PatientName, "");
    DcmItem* item = nullptr;
    query.findOrCreateSequenceItem(DCM_ScheduledProcedureStepSequence, item);
    // Inside the step item, Modality MR restricts the match, while the empty station name only
    // asks for the value back.
    item->putAndInsertString(DCM_Modality, "MR");
    item->putAndInsertString(DCM_ScheduledStationName, "");
    return query;
}

unsigned long Items(DcmItem& response, const DcmTagKey& tag, bool& present)
{
    DcmSequenceOfItems* sequence = nullptr;
    // present is false both when the lookup fails and when it yields no sequence; the count is 0
    // in either case, so callers check present to tell an empty sequence from a missing one.
    present = response.findAndGetSequence(tag, sequence).good() && sequence;
    return present ? sequence->card() : 0;
}

// True when a writer gets the dictionary within a second: no reader kept its lock.
bool DictionaryFree()
{
    // The writer runs on its own thread: if the code under test left a reader lock on the
    // dictionary, wrlock blocks and the future does not become ready within the second.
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
    // Every sub-query answers three MR steps with stations A, B and C, and each answer adds one to
    // deleted when it is destroyed.
    configuration.answer = [&deleted] {
        return new FakeResults({FakeRow({FakeField::Text("Modality", "MR"), FakeField::Text("ScheduledStationName", "A")}),
                                FakeRow({FakeField::Text("Modality", "MR"), FakeField::Text("ScheduledStationName", "B")}),
                                FakeRow({FakeField::Text("Modality", "MR"), FakeField::Text("ScheduledStationName", "C")})},
                               &deleted);
    };
    {
        // Row one has three columns: only ScheduledProcedureStepSequence matches a sequence key of
        // the query, ReferencedStudySequence is not asked for, and the lower-case name is not
        // taken for the keyword. Row two holds the sequence as an empty column of the sub-query
        // type.
        FindResultsMediatorImpl mediator(
            std::unique_ptr<IResultsIterator>(
                new FakeResults({FakeRow({FakeField::Text("ScheduledProcedureStepSequence", "sps"),
                                          FakeField::Text("ReferencedStudySequence", "none"),
                                          FakeField::Text("scheduledprocedurestepsequence", "not a keyword")}),
                                 FakeRow({FakeField::Empty("ScheduledProcedureStepSequence", FieldSubQuery)})},
                                &deleted)),
            std::unique_ptr<QueryDefinition>(new QueryDefinition(&query, nullptr)));

        // The test deletes each dataset that Current returns, hence the unique_ptr.
        std::unique_ptr<DcmDataset> response(mediator.Current());
        mediator.MoveNext();
        bool present = false;
        // The three rows of the sub-query's answer become three items.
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
        // Still one recorded call: the column without a value started no sub-query.
        EXPECT_EQ(configuration.columns.size(), 1u);
        EXPECT_TRUE(mediator.IsEnd());
    }
    // The mediator went out of scope at the closing brace; the count is 2 because the outer
    // results and the single answered sub-query were both destroyed.
    EXPECT_EQ(deleted, 1 + 1) << "the results and the sub-query's";

    // A sub-query without an answer gives an empty sequence as well.
    configuration.answer = nullptr;
    // With answer cleared, FindSubQuery returns null, and the sequence still comes out present but
    // without items.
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
    DcmItem* item = nullptr;
    query.findAndGetSequenceItem(DCM_ScheduledProcedureStepSequence, item);
    // Ranges on start and end dates and times; RewriteWorklistQuery records in rewritten which of
    // them it combined.
    item->putAndInsertString(DCM_ScheduledProcedureStepStartDate, "20240101-20240131");
    item->putAndInsertString(DCM_ScheduledProcedureStepStartTime, "0800-1700");
    item->putAndInsertString(DCM_ScheduledProcedureStepEndDate, "20240101-20240131");
    item->putAndInsertString(DCM_ScheduledProcedureStepEndTime, "0800-1800");
    RewrittenWorklistRanges rewritten;
    RewriteWorklistQuery(&query, rewritten.start, rewritten.end);
    configuration.answer = [] {
        // The answer carries combined date-time columns next to the plain start date; only the
        // start date, which the query asked for, may reach the step item.
        return new FakeResults({FakeRow({FakeField::Text("Modality", "MR"),
                                         FakeField::Text("ScheduledProcedureStepStartDateTime", "20240105090000"),
                                         FakeField::Text("DateTime", "20240105100000"),
                                         FakeField::Text("ScheduledProcedureStepStartDate", "20240105")})});
    };
    FindResultsMediatorImpl mediator(
        std::unique_ptr<IResultsIterator>(
            new FakeResults({FakeRow({FakeField::Text("ScheduledProcedureStepSequence", "s")})})),
        std::unique_ptr<QueryDefinition>(new QueryDefinition(&query, nullptr)), rewritten);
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
    // Every sub-query throws, so the first row fails while its sequence is being built.
    configuration.answer = []() -> IResultsIterator* { throw std::runtime_error("sub-query failed"); };
    int deleted = 0;
    {
        FakeRow failing({FakeField::Text("PatientName", "Doe^John"), FakeField::Text("PatientID", "1")});
        // The second row throws when its column at index 1, PatientID, is read.
        failing.throwAt_ = 1;
        FindResultsMediatorImpl mediator(
            std::unique_ptr<IResultsIterator>(
                new FakeResults({FakeRow({FakeField::Text("PatientName", "Doe^John"),
                                          FakeField::Text("ScheduledProcedureStepSequence", "s")}),
                                 failing},
                                &deleted)),
            std::unique_ptr<QueryDefinition>(new QueryDefinition(&query, nullptr)));
        // Current must let the exception out; the delete runs only if Current returns normally.
        EXPECT_THROW(delete mediator.Current(), std::runtime_error);
        // A reader lock on the data dictionary left behind by the failing path would block the
        // writer here.
        EXPECT_TRUE(DictionaryFree());
        mediator.MoveNext();
        EXPECT_THROW(delete mediator.Current(), std::runtime_error);
        EXPECT_TRUE(DictionaryFree());
    }
    // Only the outer results are counted, as no sub-query ever returned an iterator; the mediator
    // was destroyed at the closing brace.
    EXPECT_EQ(deleted, 1);
}

TEST_F(FindResultsMediatorTest, ResponsesWithTextBeyondAsciiSayUtf8)
{
    DcmDataset query = WorklistQuery();
    // The sub-query's station name holds bytes beyond ASCII, so only a response that contains a
    // sequence item is affected by it.
    configuration.answer = [] { return new FakeResults({FakeRow({FakeField::Text("Modality", "MR"),
                                                                 FakeField::Text("ScheduledStationName", "Zürich")})}); };
    FindResultsMediatorImpl mediator(
        std::unique_ptr<IResultsIterator>(
            new FakeResults({FakeRow({FakeField::Text("PatientName", "M\xC3\xBCller^Hans")}),
                             FakeRow({FakeField::Text("PatientName", "Smith^John")}),
                             FakeRow({FakeField::Text("PatientName", "Smith^John"),
                                      FakeField::Text("ScheduledProcedureStepSequence", "1")}),
                             // rows stored with ISO 2022 escape sequences by an earlier version
                             FakeRow({FakeField::Text("PatientName", "Yamada^Tarou=\x1B$B;3ED\x1B(B^\x1B$BB@O:\x1B(B")}),
                             FakeRow({FakeField::Text("PatientName", "Bad\x1B$Z")})})),
        std::unique_ptr<QueryDefinition>(new QueryDefinition(&query, nullptr)), RewrittenWorklistRanges{false, false});
    std::vector<std::string> sets, names;
    for (; !mediator.IsEnd(); mediator.MoveNext()) {
        std::unique_ptr<DcmDataset> response(mediator.Current());
        OFString set, name;
        // "(none)" marks a response without Specific Character Set.
        sets.push_back(response->findAndGetOFString(DCM_SpecificCharacterSet, set).good() ? set.c_str() : "(none)");
        response->findAndGetOFStringArray(DCM_PatientName, name);
        names.push_back(name.c_str());
    }
    // in the response itself, none, in an item of a sequence, and escape sequences answered in UTF-8
    EXPECT_EQ(sets, (std::vector<std::string>{"ISO_IR 192", "(none)", "ISO_IR 192", "ISO_IR 192", "ISO_IR 192"}));
    // The escaped parts come back in UTF-8, and the separators = and ^ stay where they stood.
    EXPECT_EQ(names[3], "Yamada^Tarou=\xE5\xB1\xB1\xE7\x94\xB0^\xE5\xA4\xAA\xE9\x83\x8E");
    // The lone escape byte is replaced by a three-byte sequence, and the characters after it are
    // kept as they were.
    EXPECT_EQ(names[4], "Bad\xEF\xBF\xBD$Z");
}

namespace {

// A scheduled step as the configuration answers it; its id tells the steps apart.
FakeRow Step(const char* id, const char* modality, const char* date, const char* time)
{
    // All columns are text, as a configuration would return them for the step keys.
    return FakeRow({FakeField::Text("ScheduledProcedureStepID", id), FakeField::Text("Modality", modality),
                    FakeField::Text("ScheduledProcedureStepStartDate", date),
                    FakeField::Text("ScheduledProcedureStepStartTime", time)});
}

// "name:step,step;" for every response, in order.
std::string Answers(FindResultsMediatorImpl& mediator)
{
    std::string answers;
    for (; !mediator.IsEnd(); mediator.MoveNext()) {
        std::unique_ptr<DcmDataset> response(mediator.Current());
        OFString name, id;
        response->findAndGetOFString(DCM_PatientName, name);
        answers += std::string(name.c_str()) + ":";
        DcmItem* step = nullptr;
        // Items are read by index until the lookup fails, so a response without steps gives just
        // "name:;".
        for (unsigned long i = 0; response->findAndGetSequenceItem(DCM_ScheduledProcedureStepSequence, step, i).good();
             ++i)
            answers += std::string(i ? "," : "") +
                       (step->findAndGetOFString(DCM_ScheduledProcedureStepID, id).good() ? id.c_str() : "?");
        answers += ";";
    }
    return answers;
}

}  // namespace

TEST_F(FindResultsMediatorTest, StepsThatContradictTheStepKeysAreLeftOutAndSoAreRowsLeftWithoutSteps)
{
    // Doe's steps are A (MR, 20240105 09:00), B (CT, 20240105 14:30) and C (MR, 20240110 10:30);
    // Roe's only step is D (US, 20240105 09:00). For example, "?T" fits only CT, so Doe:B; time
    // "09" fits 09:00, so A and D; "1000-1430" keeps C at 10:30 and B at 14:30. A patient whose
    // steps all drop out disappears, which is why "XA" gives an empty string.
    struct Case {
        const char* modality;
        const char* date;
        const char* time;
        const char* expected;
    } const cases[] = {
        {"", "", "", "Doe:A,B,C;Roe:D;"},
        {"MR", "", "", "Doe:A,C;"},
        {"US", "", "", "Roe:D;"},
        {"?T", "", "", "Doe:B;"},
        {"*R", "", "", "Doe:A,C;"},
        {"**M*", "", "", "Doe:A,C;"},
        {"XA", "", "", ""},
        {"", "20240105", "", "Doe:A,B;Roe:D;"},
        {"", "20240106-20240131", "", "Doe:C;"},
        {"", "-20240104", "", ""},
        {"", "", "0900", "Doe:A;Roe:D;"},
        {"", "", "09", "Doe:A;Roe:D;"},
        {"", "", "1030", "Doe:C;"},
        {"", "", "1000-1430", "Doe:B,C;"},
        {"", "", "14-", "Doe:B;"},
        {"", "", "-0859", ""},
        {"", "", "090000.000001-", "Doe:B,C;"},
        {"", "20240101-20240131", "1030", "Doe:C;"},
        {"MR", "20240105", "09-", "Doe:A;"},
        // A date range with a time range runs from the first date's time to the last date's.
        {"", "20240105-20240110", "1400-1100", "Doe:B,C;"},
        {"", "20240104-20240106", "0800-0930", "Doe:A,B;Roe:D;"},
    };
    // Worked example: 20240104-20240106 with 0800-0930 runs from 20240104 08:00 to 20240106 09:30,
    // so A, B and D on 20240105 stay and C on 20240110 drops out.
    for (const Case& c : cases) {
        DcmDataset query = WorklistQuery();
        DcmItem* item = nullptr;
        query.findAndGetSequenceItem(DCM_ScheduledProcedureStepSequence, item);
        item->putAndInsertString(DCM_Modality, c.modality);
        // An empty step id asks for the id back without matching on it, so Answers can name the
        // steps.
        item->putAndInsertString(DCM_ScheduledProcedureStepID, "");
        item->putAndInsertString(DCM_ScheduledProcedureStepStartDate, c.date);
        item->putAndInsertString(DCM_ScheduledProcedureStepStartTime, c.time);
        RewrittenWorklistRanges rewritten;
        // The same rewrite is handed to the mediator, so the step filter sees the ranges as they
        // were rewritten.
        RewriteWorklistQuery(&query, rewritten.start, rewritten.end);
        int calls = 0;
        // The configuration filters by nothing here: Doe's steps, then Roe's.
        configuration.answer = [&calls] {
            // Rows are read in order, so even-numbered calls answer Doe's row and odd-numbered
            // calls answer Roe's.
            if (calls++ % 2 == 0)
                return new FakeResults({Step("A", "MR", "20240105", "090000"), Step("B", "CT", "20240105", "143000"),
                                        Step("C", "MR", "20240110", "103000")});
            return new FakeResults({Step("D", "US", "20240105", "090000")});
        };
        FindResultsMediatorImpl mediator(
            std::unique_ptr<IResultsIterator>(
                new FakeResults({FakeRow({FakeField::Text("PatientName", "Doe"),
                                          FakeField::Text("ScheduledProcedureStepSequence", "1")}),
                                 FakeRow({FakeField::Text("PatientName", "Roe"),
                                          FakeField::Text("ScheduledProcedureStepSequence", "2")})})),
            std::unique_ptr<QueryDefinition>(new QueryDefinition(&query, nullptr)), rewritten);
        EXPECT_EQ(Answers(mediator), c.expected) << c.modality << " " << c.date << " " << c.time;
        // Each row asks for its steps once, even when all of them are then dropped.
        EXPECT_EQ(calls, 2) << "each row's steps asked for once";
    }
}

TEST_F(FindResultsMediatorTest, StationAndPerformingPhysicianKeysHoldEveryStep)
{
    const auto step = [](const char* id, FakeField station, const char* physician) {
        return FakeRow({FakeField::Text("ScheduledProcedureStepID", id), std::move(station),
                        FakeField::Text("ScheduledPerformingPhysicianName", physician)});
    };
    // A on CTSCANNER, B for every station, C on a station of two AE titles.
    configuration.answer = [&step] {
        return new FakeResults(
            {step("A", FakeField::Text("ScheduledStationAETitle", "CTSCANNER"), "Chase^Robert"),
             step("B", FakeField::Empty("ScheduledStationAETitle", FieldString), "M\xC3\xBCller^Anna"),
             step("C", FakeField::Text("ScheduledStationAETitle", "CT1\\CT2"), "chase^robert^^")});
    };
    // Station titles match with case kept, and one query value or one of several stored values is
    // enough. An empty stored title is matched by "*" but by no named title here. Physician names
    // match regardless of case, including letters beyond ASCII, and trailing empty components are
    // ignored. Both keys must hold for the same step, as the last case shows.
    struct Case {
        const char* station;
        const char* physician;
        const char* expected;
    } const cases[] = {
        {"CTSCANNER", "", "Doe:A;"},
        {"CT2", "", "Doe:C;"},
        {"CT*", "", "Doe:A,C;"},
        {"?T1", "", "Doe:C;"},
        {"ctscanner", "", ""},
        {"MR1\\CTSCANNER", "", "Doe:A;"},
        {"MR1\\CT1", "", "Doe:C;"},
        {"*", "", "Doe:A,B,C;"},
        {"", "Chase^Robert", "Doe:A,C;"},
        {"", "CHASE^*", "Doe:A,C;"},
        {"", "M\xC3\x9CLLER^ANNA", "Doe:B;"},
        {"", "Muller^Anna", ""},
        {"", "*", "Doe:A,B,C;"},
        {"CT1", "Chase*", "Doe:C;"},
        {"CTSCANNER", "M\xC3\xBCller*", ""},
    };
    for (const Case& c : cases) {
        DcmDataset query;
        // Declares the query's text as UTF-8, the encoding of the physician names beyond ASCII in
        // the cases.
        query.putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
        query.putAndInsertString(DCM_PatientName, "");
        DcmItem* item = nullptr;
        query.findOrCreateSequenceItem(DCM_ScheduledProcedureStepSequence, item);
        item->putAndInsertString(DCM_ScheduledProcedureStepID, "");
        item->putAndInsertString(DCM_ScheduledStationAETitle, c.station);
        item->putAndInsertString(DCM_ScheduledPerformingPhysicianName, c.physician);
        FindResultsMediatorImpl mediator(
            std::unique_ptr<IResultsIterator>(new FakeResults({FakeRow(
                {FakeField::Text("PatientName", "Doe"), FakeField::Text("ScheduledProcedureStepSequence", "1")})})),
            std::unique_ptr<QueryDefinition>(new QueryDefinition(&query, nullptr)));
        EXPECT_EQ(Answers(mediator), c.expected) << c.station << " " << c.physician;
    }
}

TEST_F(FindResultsMediatorTest, AnswersHoldTheAskedKeysAndAnEmptyItemAsksForAll)
{
    configuration.answer = [] {
        // The sub-query returns Modality, ScheduledStationName and ScheduledProcedureStepID for a
        // single step.
        return new FakeResults({FakeRow({FakeField::Text("Modality", "MR"), FakeField::Text("ScheduledStationName", "MR1"),
                                         FakeField::Text("ScheduledProcedureStepID", "A")})});
    };
    // Lists the response's top-level tags back to back, then the tags of the first step item, each
    // after a blank.
    const auto answer = [](DcmDataset& query) {
        FindResultsMediatorImpl mediator(
            std::unique_ptr<IResultsIterator>(new FakeResults({FakeRow(
                {FakeField::Text("AccessionNumber", "A1"), FakeField::Text("PatientName", "Doe"),
                 FakeField::Text("ReferringPhysicianName", "Who"), FakeField::Text("PatientID", "P1"),
                 FakeField::Text("ScheduledProcedureStepSequence", "1")})})),
            std::unique_ptr<QueryDefinition>(new QueryDefinition(&query, nullptr)));
        std::unique_ptr<DcmDataset> response(mediator.Current());
        std::string tags;
        for (unsigned long i = 0; i < response->card(); ++i)
            tags += response->getElement(i)->getTag().toString().c_str();
        DcmItem* step = nullptr;
        if (response->findAndGetSequenceItem(DCM_ScheduledProcedureStepSequence, step).good())
            for (unsigned long i = 0; i < step->card(); ++i)
                tags += std::string(" ") + step->getElement(i)->getTag().toString().c_str();
        return tags;
    };
    DcmDataset query = WorklistQuery();
    // PatientID becomes another key to return; AccessionNumber and ReferringPhysicianName in the
    // row are not asked for and must stay out.
    query.putAndInsertString(DCM_PatientID, "P1");
    // PatientName, PatientID, the steps' Modality and ScheduledStationName
    EXPECT_EQ(answer(query), "(0010,0010)(0010,0020)(0040,0100) (0008,0060) (0040,0010)");

    // A sequence with one empty item: the response holds only the sequence, and the step gets
    // every column the sub-query returned, in tag order (0008,0060) < (0040,0009) < (0040,0010).
    DcmDataset everyStepKey;
    DcmItem* item = nullptr;
    everyStepKey.findOrCreateSequenceItem(DCM_ScheduledProcedureStepSequence, item);
    EXPECT_EQ(answer(everyStepKey), "(0040,0100) (0008,0060) (0040,0009) (0040,0010)");
    // A sequence key without an item asks for the whole sequence too.
    DcmDataset wholeSequence;
    // insertEmptyElement gives the sequence key with no item at all.
    wholeSequence.insertEmptyElement(DCM_ScheduledProcedureStepSequence);
    EXPECT_EQ(answer(wholeSequence), "(0040,0100) (0008,0060) (0040,0009) (0040,0010)");
}
