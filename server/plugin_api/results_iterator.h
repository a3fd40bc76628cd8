#pragma once

#include <cstdint>
#include <string>

#include "server/plugin_api/find_result.h"

// The rows of one query result, made by the plug-in and deleted by the server. A new iterator
// stands on its first row; the row from Current stays valid until the next Current or MoveNext.
class IResultsIterator {
public:
    virtual ~IResultsIterator() {}
    virtual bool IsEnd() = 0;
    // True when the end has now been reached.
    virtual bool MoveNext() = 0;
    virtual IFindResult* Current() = 0;
    virtual bool HasUnappliedKeys() = 0;
    // Added last, so the slots before it keep their places. Non-zero when the query could not be
    // answered (such an iterator has no rows): the C-FIND's failure status, 0xC000 or 0xA700 when
    // the database lacked the resources for it, with the reason in `why`.
    virtual uint16_t FailureStatus(std::string& why) { return 0; }
};

// The failure statuses an iterator answers with.
const uint16_t kQueryFailed = 0xC000;
const uint16_t kQueryOutOfResources = 0xA700;
