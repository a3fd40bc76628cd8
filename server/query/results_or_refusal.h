#pragma once

#include <exception>
#include <memory>

#include "toolkit/providers/query_refusal.h"

class IResultsIterator;

// Takes the configuration's answer to a query or sub-query; results that report a failure become the
// QueryRefusal that tells the peer so (with an ERROR line). Null results stay null.
std::unique_ptr<IResultsIterator> ResultsOrRefusal(IResultsIterator* answer);

// The QueryRefusal (0xC000, the exception's text as Error Comment) for a failure while answering a
// C-FIND, with its ERROR line.
QueryRefusal FailedQuery(const std::exception& failure);

// Runs one step of answering a C-FIND: whatever it throws is told to the peer as a QueryRefusal rather
// than ending the association.
template <class Step>
auto RefusingFailures(Step&& step) -> decltype(step())
{
    try {
        return step();
    } catch (const QueryRefusal&) {
        throw;
    } catch (const std::exception& e) {
        throw FailedQuery(e);
    }
}
