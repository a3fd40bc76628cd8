#pragma once

#include "server/plugin_api/field.h"

// The keys of one query identifier, in the identifier's order. Handed over positioned on the
// first key.
class IQueryDefinition {
public:
    virtual ~IQueryDefinition() {}
    virtual void MoveFirst() = 0;
    virtual bool IsEnd() = 0;
    virtual void MoveNext() = 0;
    virtual IField* Current() = 0;
};
