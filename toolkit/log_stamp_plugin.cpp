#include "toolkit/logger.h"

// The plug-in writes one blank between date and time.
const char* const kLogTimeStampSeparator = " ";
