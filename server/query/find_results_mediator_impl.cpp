#include "server/query/find_results_mediator_impl.h"

#include <memory>
#include <utility>

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "server/run/active_configuration.h"
#include "server/query/server_query_definition.h"
#include "server/query/response_character_set.h"
#include "server/query/result_conversion.h"
#include "server/query/worklist_ranges.h"

FindResultsMediatorImpl::FindResultsMediatorImpl(std::unique_ptr<IResultsIterator> results,
                                                 std::unique_ptr<QueryDefinition> definition,
                                                 RewrittenWorklistRanges rewrittenRanges)
    : ownDefinition(std::move(definition)), results(std::move(results)), definition(ownDefinition.get()),
      rewrittenRanges(rewrittenRanges), keywords(&ownKeywords)
{
}

FindResultsMediatorImpl::FindResultsMediatorImpl(std::unique_ptr<IResultsIterator> results,
                                                 QueryDefinition& subDefinition, DictionaryKeywords& parentKeywords)
    : results(std::move(results)), definition(&subDefinition), keywords(&parentKeywords)
{
}

FindResultsMediatorImpl::~FindResultsMediatorImpl() = default;

bool FindResultsMediatorImpl::IsEnd()
{
    return !results || results->IsEnd();
}

void FindResultsMediatorImpl::MoveNext()
{
    if (results)
        results->MoveNext();
}

DcmDataset* FindResultsMediatorImpl::Current()
{
    std::unique_ptr<DcmDataset> response(new DcmDataset);
    FillRow(*response);
    DeclareUtf8WhenNotAscii(*response);
    return response.release();
}

DcmItem* FindResultsMediatorImpl::CurrentItem()
{
    std::unique_ptr<DcmItem> item(new DcmItem);
    FillRow(*item);
    return item.release();
}

void FindResultsMediatorImpl::FillRow(DcmItem& response)
{
    IFindResult* row = results ? results->Current() : nullptr;
    if (!row)
        return;
    for (; !row->IsEnd(); row->MoveNext()) {
        IField* column = row->Current();
        DcmTag tag;
        if (!column || !keywords->Find(column->Name(), tag))
            continue;
        if (column->Size() == 0 || !column->Value())
            AddEmptyElement(response, tag);
        else if (tag.getEVR() == EVR_SQ)
            AddSubQueryResults(response, column, tag);
        else
            AddConvertedElement(response, tag, *column);
    }
    if (rewrittenRanges.start || rewrittenRanges.end)
        RemoveWorklistRanges(response, rewrittenRanges.start, rewrittenRanges.end);
}

void FindResultsMediatorImpl::AddSubQueryResults(DcmItem& response, IField* column, const DcmTag& tag)
{
    QueryDefinition* sub = FindSubDefinition(definition, column);
    if (!sub)
        return;
    FindResultsMediatorImpl items(
        std::unique_ptr<IResultsIterator>(activeConfiguration->FindSubQuery(sub->GetCallingAETitle(), column, sub)),
        *sub, *keywords);
    if (items.IsEnd()) {
        AddEmptyElement(response, tag);
        return;
    }
    std::unique_ptr<DcmSequenceOfItems> sequence(new DcmSequenceOfItems(tag));
    for (; !items.IsEnd(); items.MoveNext()) {
        std::unique_ptr<DcmItem> item(items.CurrentItem());
        if (sequence->append(item.get()).good())
            item.release();
    }
    if (response.insert(sequence.get(), OFFalse).good())
        sequence.release();
}
