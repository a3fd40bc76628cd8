/*
 * Wraps the Logger's per-thread batch depth: construction opens a level, destruction closes it,
 * and End suspends every open level until the destructor restores the outer ones.
 */
#include "toolkit/log/log_batch.h"

#include "toolkit/log/logger.h"

LogBatch::LogBatch() : ended_(false), outerDepth_(0)
{
    Logger::Instance()->BeginBatch();
}

LogBatch::~LogBatch()
{
    if (ended_)
        Logger::Instance()->ResumeBatches(outerDepth_);
    else
        Logger::Instance()->EndBatch();
}

void LogBatch::End()
{
    if (ended_)
        return;
    ended_ = true;
    outerDepth_ = Logger::Instance()->SuspendBatches() - 1;
}

void FlushThreadLog()
{
    Logger::Instance()->FlushBatch();
}

bool ThreadLogKept()
{
    return Logger::Instance()->Kept();
}
