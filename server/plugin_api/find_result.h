#pragma once

#include <cstddef>

#include "server/plugin_api/field.h"

// One result row, walked column by column; it stands on its first column when handed out.
// The row owns its fields.
class IFindResult {
public:
    virtual ~IFindResult() {}
    virtual bool IsEnd() = 0;
    virtual void MoveNext() = 0;
    virtual IField* Current() = 0;
    virtual int Count() = 0;
};
