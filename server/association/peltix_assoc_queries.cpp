/*
 * Answers C-FIND and C-MOVE requests. Each builds a QueryDefinition from the identifier and throws
 * QueryRefusal when the definition or the configuration refuses. Otherwise the configuration's
 * answer is wrapped in a results mediator that is returned to the association. A null identifier
 * gives nullptr for both requests.
 */
#include <list>
#include <memory>
#include <utility>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "server/plugin_api/results_iterator.h"
#include "server/run/active_configuration.h"
#include "server/query/find_results_mediator_impl.h"
#include "server/query/results_or_refusal.h"
#include "server/query/move_results_mediator_impl.h"
#include "server/association/peltix_assoc.h"
#include "server/query/server_query_definition.h"
#include "server/query/worklist_ranges.h"
#include "toolkit/log/logger.h"
#include "toolkit/providers/query_refusal.h"

namespace {

std::string QueryLevel(DcmDataset& identifier)
{
    // The lookup's result is ignored, so a missing level leaves the string empty.
    OFString level;
    identifier.findAndGetOFStringArray(DCM_QueryRetrieveLevel, level);
    return level.c_str();
}

}  // namespace

FindResultsMediator* PELTIXAssoc::OnFindRequest(std::string sopClassUID, DcmDataset* queryIdentifier)
{
    if (!queryIdentifier)
        return nullptr;
    const std::string level = QueryLevel(*queryIdentifier);
    RewrittenWorklistRanges rewritten;
    // Worklist queries have their ranges rewritten before the definition reads the identifier, and
    // what the rewrite stores in rewritten is passed on to the mediator.
    if (sopClassUID == UID_FINDModalityWorklistInformationModel)
        RewriteWorklistQuery(queryIdentifier, rewritten.start, rewritten.end);

    std::unique_ptr<QueryDefinition> definition(new QueryDefinition(queryIdentifier, this));
    uint16_t status = 0;
    std::string why;
    if (definition->Refused(status, why))
        throw QueryRefusal(status, why);
    std::unique_ptr<IResultsIterator> results = ResultsOrRefusal(RefusingFailures(
        [&] { return activeConfiguration->Find(GetCallingAETitle(), sopClassUID, level, definition.get()); }));
    // With no results iterator, nullptr is returned instead of a mediator.
    if (!results)
        return nullptr;
    // The definition is moved into the mediator along with the results, because Find was given a
    // pointer to it.
    return new FindResultsMediatorImpl(std::move(results), std::move(definition), rewritten);
}

MoveResultsMediator<std::string>* PELTIXAssoc::OnMoveRequest(std::string sopClassUID, DcmDataset* queryIdentifier,
                                                             std::string moveDestination)
{
    if (!queryIdentifier)
        return nullptr;
    const std::string level = QueryLevel(*queryIdentifier);
    // C-MOVE is refused without a level, while C-FIND goes on with an empty one.
    if (level.empty())
        throw QueryRefusal(kQueryFailed, "No Query/Retrieve Level");
    std::list<MoveFileRecord> records;
    {
        QueryDefinition definition(queryIdentifier, this);
        uint16_t status = 0;
        std::string why;
        // Moving without the key would send more than was asked for.
        if (definition.Refused(status, why))
            throw QueryRefusal(status, why);
        try {
            activeConfiguration->GetMoveFiles(sopClassUID, level, &definition, records);
        } catch (const std::exception& e) {
            TK_LOG_ERROR("C-MOVE failed: " << e.what());
            // An exception from the configuration becomes a refusal carrying its message.
            throw QueryRefusal(kQueryFailed, e.what());
        }
    }
    return new MoveResultsMediatorImpl(moveDestination, ConvertMoveFileList(std::move(records)));
}
