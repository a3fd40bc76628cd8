#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/ofstd/ofcond.h"

// Both dump a bad condition at ERROR first when the verbose flag is set.
bool IsFailure(const OFCondition& cond);
bool IsSuccess(const OFCondition& cond);

// "DUMP CONDITION: mmmm:cccc text" at ERROR.
void DumpCondition(const OFCondition& cond);

