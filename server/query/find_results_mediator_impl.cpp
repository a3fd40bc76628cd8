/*
 * Walks the configuration's result rows and builds one response dataset per row. It keeps only
 * asked-for columns and uses nested mediators to fill sequences from sub-queries. A top-level
 * mediator owns its definition and looks ahead: AtMatchingRow builds each row's response, passes
 * over rows FillRow rejects, and keeps the response in pending until Current hands it out. A
 * nested mediator borrows its parent's sub-definition, and AddSubQueryResults walks it through
 * IsEnd, CurrentItem and MoveNext. Top-level calls that move through or test the results go
 * through RefusingFailures.
 */
#include "server/query/find_results_mediator_impl.h"

#include <memory>
#include <utility>
#include <vector>

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "server/run/active_configuration.h"
#include "server/query/server_query_definition.h"
#include "server/query/response_character_set.h"
#include "server/query/results_or_refusal.h"
#include "server/query/result_conversion.h"
#include "server/query/scheduled_step_keys.h"
#include "server/query/worklist_ranges.h"
#include "toolkit/values/dictionary_keyword.h"

// The top-level form. Setting ownDefinition is what makes IsEnd skip non-matching rows and makes
// MoveNext go through RefusingFailures.
FindResultsMediatorImpl::FindResultsMediatorImpl(std::unique_ptr<IResultsIterator> results,
                                                 std::unique_ptr<QueryDefinition> definition,
                                                 RewrittenWorklistRanges rewrittenRanges)
    : ownDefinition(std::move(definition)), results(std::move(results)), definition(ownDefinition.get()),
      rewrittenRanges(rewrittenRanges), allAsked(false)
{
}

// A sub-definition with no keys means the sequence was asked for with an empty item, so every
// column counts as asked.
FindResultsMediatorImpl::FindResultsMediatorImpl(std::unique_ptr<IResultsIterator> results,
                                                 QueryDefinition& subDefinition, const ScheduledStepKeys* stepKeys)
    : results(std::move(results)), definition(&subDefinition), allAsked(subDefinition.Keys().empty()),
      stepKeys(stepKeys)
{
}

FindResultsMediatorImpl::~FindResultsMediatorImpl() = default;

bool FindResultsMediatorImpl::IsEnd()
{
    // A nested mediator reports its iterator's end directly; rows that do not match are dropped by
    // CurrentItem returning null.
    if (!ownDefinition)
        return !results || results->IsEnd();
    return !RefusingFailures([&] { return AtMatchingRow(); });
}

void FindResultsMediatorImpl::MoveNext()
{
    // Dropping pending and clearing rowChecked makes the next IsEnd or Current search for a
    // matching row from the new position.
    pending.reset();
    rowChecked = false;
    if (!results)
        return;
    if (!ownDefinition)
        results->MoveNext();
    else
        RefusingFailures([&] { return results->MoveNext(); });
}

DcmDataset* FindResultsMediatorImpl::Current()
{
    return RefusingFailures([&] {
        // AtMatchingRow runs here for both forms, so the first call at a row takes the response
        // already built, and rows FillRow rejects are passed over first.
        if (AtMatchingRow() && pending)
            return pending.release();
        // Asked again for a row already handed out, or past the end: made anew.
        std::unique_ptr<DcmDataset> response(new DcmDataset);
        FillRow(*response);
        DeclareUtf8WhenNotAscii(*response);
        return response.release();
    });
}

bool FindResultsMediatorImpl::AtMatchingRow()
{
    // A row's sub-queries decide whether it matches, so its response is made before it is counted.
    while (!rowChecked && results && !results->IsEnd()) {
        std::unique_ptr<DcmDataset> response(new DcmDataset);
        if (FillRow(*response)) {
            DeclareUtf8WhenNotAscii(*response);
            pending = std::move(response);
            rowChecked = true;
        } else {
            // A rejected row is passed over here, so it is never handed out.
            results->MoveNext();
        }
    }
    // This is also set at the end, so later calls skip the loop until MoveNext clears the flag.
    rowChecked = true;
    return results && !results->IsEnd();
}

DcmItem* FindResultsMediatorImpl::CurrentItem()
{
    std::unique_ptr<DcmItem> item(new DcmItem);
    // Null when FillRow rejects the row; the sequence loop skips null items, and the rejected item
    // is freed here.
    return FillRow(*item) ? item.release() : nullptr;
}

bool FindResultsMediatorImpl::Asked(const char* column) const
{
    return allAsked || HoldsKey(*definition, column);
}

bool FindResultsMediatorImpl::FillRow(DcmItem& response)
{
    // With no row to read, the response is empty and still counts as a match.
    IFindResult* row = results ? results->Current() : nullptr;
    if (!row)
        return true;
    bool matches = true;
    // Read to hold a step to the step keys, and not asked for.
    std::vector<DcmTagKey> comparedOnly;
    for (; !row->IsEnd(); row->MoveNext()) {
        IField* column = row->Current();
        DictionaryKeyword keyword;
        if (!column || !column->Name())
            continue;
        // A configuration may answer more than it was asked; the peer gets what it asked for.
        const bool asked = Asked(column->Name());
        // Step keys are checked against the response itself, so the columns they compare are added
        // even when not asked for, and are deleted again after the check.
        const bool compared = stepKeys && ScheduledStepKeys::Compares(column->Name());
        if ((!asked && !compared) || !FindDictionaryKeyword(column->Name(), keyword))
            continue;
        const DcmTag tag(keyword.key, DcmVR(keyword.vr));
        if (!asked)
            comparedOnly.push_back(tag);
        // A column with no value still answers its key, as an empty element.
        if (column->Size() == 0 || !column->Value())
            AddEmptyElement(response, tag);
        else if (tag.getEVR() == EVR_SQ)
            matches = AddSubQueryResults(response, column, tag) && matches;
        else
            AddConvertedElement(response, tag, *column);
    }
    // This runs before the compared-only columns are deleted, because Matches reads them from the
    // response.
    if (stepKeys && !stepKeys->Matches(response))
        return false;
    for (const DcmTagKey& tag : comparedOnly)
        response.findAndDeleteElement(tag);
    if (rewrittenRanges.start || rewrittenRanges.end)
        RemoveWorklistRanges(response, rewrittenRanges.start, rewrittenRanges.end);
    return matches;
}

bool FindResultsMediatorImpl::AddSubQueryResults(DcmItem& response, IField* column, const DcmTag& tag)
{
    QueryDefinition* sub = FindSubDefinition(definition, column);
    if (!sub)
        return true;
    // The configuration's step procedure filters by Modality alone: the other step keys are held here.
    const bool scheduledSteps = tag == DCM_ScheduledProcedureStepSequence;
    const ScheduledStepKeys stepKeys(*sub);
    const bool stepKeysValued = scheduledSteps && stepKeys.Any();
    // A sub-query that fails fails the C-FIND: a sequence left empty would be an answer it never gave.
    FindResultsMediatorImpl items(
        ResultsOrRefusal(activeConfiguration->FindSubQuery(sub->GetCallingAETitle(), column, sub)), *sub,
        stepKeysValued ? &stepKeys : nullptr);
    // With no iterator, the sequence is answered empty and the row still matches.
    if (!items.results) {
        AddEmptyElement(response, tag);
        return true;
    }
    std::unique_ptr<DcmSequenceOfItems> sequence(new DcmSequenceOfItems(tag));
    for (; !items.IsEnd(); items.MoveNext()) {
        std::unique_ptr<DcmItem> item(items.CurrentItem());
        // append takes ownership only on success; otherwise the item is freed here.
        if (item && sequence->append(item.get()).good())
            item.release();
    }
    if (sequence->card() == 0) {
        AddEmptyElement(response, tag);
        // The procedure answered steps, or none for the Modality: none agrees with what was asked.
        return !stepKeysValued;
    }
    // With OFFalse, insert does not replace an element already present; on failure the sequence is
    // freed here.
    if (response.insert(sequence.get(), OFFalse).good())
        sequence.release();
    return true;
}
