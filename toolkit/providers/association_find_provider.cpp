/*
 * Serves C-FIND for an association: the library calls back once per response, and each call
 * answers from a result mediator kept in the request's callback record. The first call reads the
 * query level, asks the association's hook for a mediator and fails the query when it gets none.
 * Later calls hand out one result dataset each until the mediator ends or the peer cancels. A
 * query refusal thrown while answering becomes the response status with an Error Comment, and a
 * failure reported by the record's guard becomes unable-to-process.
 */
#include <memory>
#include <sstream>
#include <string>

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "toolkit/association/association.h"
#include "toolkit/association/callback_records.h"
#include "toolkit/log/logger.h"
#include "toolkit/log/verbose.h"
#include "toolkit/log/verbose_dump.h"
#include "toolkit/providers/error_comment.h"
#include "toolkit/providers/query_refusal.h"

namespace {

template <class T>
void AnswerFind(FindCallbackData<T>& data, OFBool cancelled, T_DIMSE_C_FindRQ* request,
                DcmDataset* requestIdentifier, int responseCount, T_DIMSE_C_FindRSP* response,
                DcmDataset** responseIdentifier, DcmDataset** statusDetail)
{
    Association<T>& association = *data.association;
    // responseCount is 1 only on the first callback of a request, so set-up runs once and the
    // mediator then lives in the record across calls.
    if (responseCount == 1) {
        if (VerboseDumps())
            TK_LOG_INFO("C-FIND Request Identifier:\n" << PrintDataset(requestIdentifier));
        if (requestIdentifier)
            requestIdentifier->findAndGetOFStringArray(DCM_QueryRetrieveLevel, data.queryLevel);
        data.mediator = association.OnFindRequest(request->AffectedSOPClassUID, requestIdentifier);
        if (!data.mediator) {
            TK_LOG_INFO("No results for C-FIND request (Empty result set)");
            response->DimseStatus = STATUS_FIND_Failed_UnableToProcess;
            return;
        }
    }
    // Cancellation is checked before the end test, so a cancel that arrives on the last result
    // still reports the cancel status.
    if (cancelled) {
        TK_LOG_INFO("C-FIND Cancelled by SCU");
        association.OnFindCancelled();
        response->DimseStatus = STATUS_FIND_Cancel_MatchingTerminatedDueToCancelRequest;
        return;
    }
    if (data.mediator->IsEnd()) {
        TK_LOG_INFO("C-FIND Ended (success)");
        response->DimseStatus = STATUS_Success;
        return;
    }
    // The current result is taken before MoveNext, so the next callback starts on the following
    // one; the unique_ptr frees it on every path that does not hand it over.
    std::unique_ptr<DcmDataset> result(data.mediator->Current());
    data.mediator->MoveNext();
    // A null result changes neither the status nor the identifier for this callback.
    if (!result)
        return;
    // Only when the request named a level does each result echo it, along with this association's
    // responding AE title as the place to retrieve from.
    if (!data.queryLevel.empty()) {
        result->putAndInsertOFStringArray(DCM_QueryRetrieveLevel, data.queryLevel);
        result->putAndInsertString(DCM_RetrieveAETitle,
                                   association.GetAssociation()->params->DULparams.respondingAPTitle);
    }
    if (VerboseDumps())
        TK_LOG_INFO("C-FIND Result:\n" << PrintDataset(result.get()));
    *responseIdentifier = result.release();
}

}  // namespace

template <class T>
OFCondition Association<T>::HandleFindRequest(T_DIMSE_C_FindRQ* request,
                                               T_ASC_PresentationContextID presentationContextID)
{
    // The record outlives DIMSE_findProvider, which receives its address and passes it to each
    // callback.
    return ProvideWithRecord<FindCallbackData<T> >(this, [&](FindCallbackData<T>& data) {
        return DIMSE_findProvider(association_, presentationContextID, request, FindProviderCallback, &data,
                                  DIMSE_NONBLOCKING, dimseTimeout_);
    });
}

template <class T>
void Association<T>::FindProviderCallback(void* callbackData, OFBool cancelled, T_DIMSE_C_FindRQ* request,
                                          DcmDataset* requestIdentifier, int responseCount,
                                          T_DIMSE_C_FindRSP* response, DcmDataset** responseIdentifier,
                                          DcmDataset** statusDetail)
{
    auto& data = *static_cast<FindCallbackData<T>*>(callbackData);
    if (!data.failure.Guard([&] {
            // A query that can't be answered, from the start or part-way (a sub-query): the peer is told why.
            try {
                AnswerFind(data, cancelled, request, requestIdentifier, responseCount, response,
                           responseIdentifier, statusDetail);
            } catch (const QueryRefusal& refusal) {
                TK_LOG_WARNING("C-FIND refused: " << refusal.what());
                response->DimseStatus = refusal.Status();
                *statusDetail = ErrorComment(refusal.what());
            }
        }))
        response->DimseStatus = STATUS_FIND_Failed_UnableToProcess;
}

#include "toolkit/association/association_instances.h"
