#include "toolkit/log/logger.h"

// The server writes the date and the time without a separator between them.
const char* const kLogTimeStampSeparator = "";
