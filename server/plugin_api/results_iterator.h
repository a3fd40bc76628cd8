#pragma once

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
};
