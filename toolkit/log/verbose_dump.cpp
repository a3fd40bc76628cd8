/*
 * Decides when verbose dumps are due (flag on, level at least INFO) and prints a dataset to text.
 */
#include "toolkit/log/verbose_dump.h"

#include <sstream>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "toolkit/log/logger.h"
#include "toolkit/log/verbose.h"

bool VerboseDumps()
{
    return GetToolkitVerbose() && GetLogLevel() >= LOG_INFO;
}

std::string PrintDataset(DcmDataset* dataset)
{
    std::ostringstream text;
    if (dataset)
        dataset->print(text);
    return text.str();
}
