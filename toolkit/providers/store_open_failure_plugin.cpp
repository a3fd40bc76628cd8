/*
 * Builds the plugin's ERROR line: fixed wording with the file name appended.
 */
#include "toolkit/providers/store_open_failure.h"

std::string StoreOpenFailureText(const std::string& fileName)
{
    return "Can't send file because the file failed to open. Check that the file exists and accessible. Filename: " +
           fileName;
}
