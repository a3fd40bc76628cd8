/*
 * Turns a library condition into a yes/no answer, first logging a bad one at ERROR, with module,
 * code and text, when the verbose flag is set.
 */
#include "toolkit/network/conditions.h"

#include <cstdio>

#include "toolkit/log/logger.h"
#include "toolkit/log/verbose.h"

void DumpCondition(const OFCondition& cond)
{
    if (GetLogLevel() < LOG_ERROR)
        return;
    char code[16];
    // Each field is at most four hex digits, so the 10 characters and the terminator fit in the
    // buffer.
    std::snprintf(code, sizeof code, "%04x:%04x ", cond.module(), cond.code());
    TK_LOG_ERROR("DUMP CONDITION: " << code << cond.text());
}

bool IsFailure(const OFCondition& cond)
{
    if (cond.bad()) {
        if (GetToolkitVerbose())
            DumpCondition(cond);
        return true;
    }
    return false;
}

bool IsSuccess(const OFCondition& cond)
{
    return !IsFailure(cond);
}
