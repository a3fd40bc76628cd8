#include "toolkit/log/log_batch.h"

#include "toolkit/log/logger.h"

LogBatch::LogBatch() : owner_(!Logger::Instance()->Batching())
{
    if (owner_)
        Logger::Instance()->BeginBatch();
}

LogBatch::~LogBatch()
{
    End();
}

void LogBatch::End()
{
    if (owner_)
        Logger::Instance()->EndBatch();
    owner_ = false;
}

void FlushThreadLog()
{
    Logger::Instance()->FlushBatch();
}

bool ThreadLogKept()
{
    return Logger::Instance()->Kept();
}
