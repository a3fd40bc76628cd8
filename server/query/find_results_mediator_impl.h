#pragma once

#include <memory>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dctag.h"
#include "server/query/worklist_ranges.h"
#include "toolkit/providers/find_results_mediator.h"

class DcmItem;
class IField;
class IResultsIterator;
class QueryDefinition;
class ScheduledStepKeys;

// Turns the configuration's result rows into C-FIND responses, attribute by attribute; a nested mediator
// makes the items of one sequence from a sub-query. A response holds the attributes the query asks for
// (an item of a sequence asked for with an empty item: all of them). A worklist row whose scheduled
// steps all contradict the query's step keys is no match and is passed over.
class FindResultsMediatorImpl : public FindResultsMediator {
public:
    // The answer to a query: its results and the definition they were made from.
    FindResultsMediatorImpl(std::unique_ptr<IResultsIterator> results, std::unique_ptr<QueryDefinition> definition,
                            RewrittenWorklistRanges rewrittenRanges = RewrittenWorklistRanges());
    ~FindResultsMediatorImpl() override;
    FindResultsMediatorImpl(const FindResultsMediatorImpl&) = delete;
    FindResultsMediatorImpl& operator=(const FindResultsMediatorImpl&) = delete;

    bool IsEnd() override;
    DcmDataset* Current() override;
    void MoveNext() override;
    bool Reserved4() override { return false; }

    // The current row as a sequence item, owned by the caller; null for a step the step keys contradict.
    DcmItem* CurrentItem();
    // Fills the sequence attribute `tag` of the response from the configuration's sub-query for `column`.
    // False when the row is no match: the scheduled steps the configuration answered all contradict the
    // query's step keys.
    bool AddSubQueryResults(DcmItem& response, IField* column, const DcmTag& tag);

private:
    // The items of one sequence: a sub-query's results over a nested definition of the parent's; with
    // `stepKeys`, scheduled steps held to them.
    FindResultsMediatorImpl(std::unique_ptr<IResultsIterator> results, QueryDefinition& subDefinition,
                            const ScheduledStepKeys* stepKeys = nullptr);
    // False when the row is no match.
    bool FillRow(DcmItem& response);
    bool Asked(const char* column) const;
    // Moves the results to the next row that matches, its response made; true at a row, false at the end.
    bool AtMatchingRow();

    std::unique_ptr<QueryDefinition> ownDefinition;  // null for a sequence's items
    // After the definition, so deleted before it: the results may read the definition until then.
    std::unique_ptr<IResultsIterator> results;
    QueryDefinition* definition;
    RewrittenWorklistRanges rewrittenRanges;
    bool allAsked;
    const ScheduledStepKeys* stepKeys = nullptr;
    bool rowChecked = false;  // the results stand at a matching row, or at their end
    std::unique_ptr<DcmDataset> pending;  // the current row's, until it is handed out
};
