#include "toolkit/providers/store_open_failure.h"

// The server's line leaves the name out.
std::string StoreOpenFailureText(const std::string&)
{
    return "Failed to open file: ";
}
