#include "server/query/find_results_mediator_impl.h"

#include <memory>

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "server/run/active_configuration.h"
#include "server/query/server_query_definition.h"
#include "server/query/response_character_set.h"
#include "server/query/result_conversion.h"
#include "server/query/worklist_ranges.h"

FindResultsMediatorImpl::FindResultsMediatorImpl(IResultsIterator* results, QueryDefinition* definition, bool nested,
                                                 bool startRangeRewritten, bool endRangeRewritten,
                                                 DictionaryKeywords* parentKeywords)
    : results(results), definition(definition), nested(nested), startRangeRewritten(startRangeRewritten),
      endRangeRewritten(endRangeRewritten), keywords(parentKeywords ? parentKeywords : &ownKeywords)
{
}

FindResultsMediatorImpl::~FindResultsMediatorImpl()
{
    // The results may still read the definition they were made from.
    delete results;
    if (!nested)
        delete definition;
}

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
    if (startRangeRewritten || endRangeRewritten)
        RemoveWorklistRanges(response, startRangeRewritten, endRangeRewritten);
}

void FindResultsMediatorImpl::AddSubQueryResults(DcmItem& response, IField* column, const DcmTag& tag)
{
    QueryDefinition* sub = FindSubDefinition(definition, column);
    if (!sub)
        return;
    FindResultsMediatorImpl items(activeConfiguration->FindSubQuery(sub->GetCallingAETitle(), column, sub), sub,
                                  true, false, false, keywords);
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
