/*
 * Turns a failed query answer, or an exception thrown while answering, into a logged QueryRefusal
 * that carries the status and its text to the peer.
 */
#include "server/query/results_or_refusal.h"

#include <string>

#include "server/plugin_api/results_iterator.h"
#include "toolkit/log/logger.h"

std::unique_ptr<IResultsIterator> ResultsOrRefusal(IResultsIterator* answer)
{
    // Taking ownership first means the answer is freed when the refusal is thrown.
    std::unique_ptr<IResultsIterator> results(answer);
    std::string why;
    const uint16_t status = results ? results->FailureStatus(why) : 0;
    if (status != 0) {
        TK_LOG_ERROR("C-FIND failed: " << why);
        throw QueryRefusal(status, why);
    }
    return results;
}

QueryRefusal FailedQuery(const std::exception& failure)
{
    TK_LOG_ERROR("C-FIND failed: " << failure.what());
    return QueryRefusal(kQueryFailed, failure.what());
}
