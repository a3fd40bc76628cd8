#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dctag.h"
#include "server/query/dictionary_keywords.h"
#include "toolkit/providers/find_results_mediator.h"

class DcmItem;
class IField;
class IResultsIterator;
class QueryDefinition;

// Turns the configuration's result rows into C-FIND responses, attribute by attribute; a nested mediator
// makes the items of one sequence from a sub-query.
class FindResultsMediatorImpl : public FindResultsMediator {
public:
    // Owns the results, and the definition unless nested. A nested mediator shares its parent's look-ups.
    FindResultsMediatorImpl(IResultsIterator* results, QueryDefinition* definition, bool nested,
                            bool startRangeRewritten, bool endRangeRewritten,
                            DictionaryKeywords* parentKeywords = nullptr);
    ~FindResultsMediatorImpl() override;
    FindResultsMediatorImpl(const FindResultsMediatorImpl&) = delete;
    FindResultsMediatorImpl& operator=(const FindResultsMediatorImpl&) = delete;

    bool IsEnd() override;
    DcmDataset* Current() override;
    void MoveNext() override;
    bool Reserved4() override { return false; }

    // The current row as a sequence item, owned by the caller.
    DcmItem* CurrentItem();
    // Fills the sequence attribute `tag` of the response from the configuration's sub-query for `column`.
    void AddSubQueryResults(DcmItem& response, IField* column, const DcmTag& tag);

private:
    void FillRow(DcmItem& response);

    IResultsIterator* results;
    QueryDefinition* definition;
    bool nested;
    bool startRangeRewritten;
    bool endRangeRewritten;
    DictionaryKeywords ownKeywords;
    DictionaryKeywords* keywords;
};
