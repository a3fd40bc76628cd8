#include "toolkit/log/logger.h"

// The plug-in writes one blank between date and time.
const char* const kLogTimeStampSeparator = " ";
