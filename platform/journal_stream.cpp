/*
 * Reports whether standard error is the journal stream by comparing JOURNAL_STREAM's
 * "device:inode" with fstat of descriptor 2. If standard error was redirected afterwards, the pair
 * differs and the answer is false.
 */
#include "platform/journal_stream.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/write_all.h"

namespace platform {

bool StandardErrorIsJournal()
{
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (!stream || !*stream)
        return false;
    unsigned long long device = 0, inode = 0;
    // Both numbers must parse, otherwise standard error is not taken as the journal.
    if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2)
        return false;
    struct stat st {};
    if (::fstat(STDERR_FILENO, &st) != 0)
        return false;
    return static_cast<unsigned long long>(st.st_dev) == device && static_cast<unsigned long long>(st.st_ino) == inode;
}

void WriteStandardError(const std::string& text)
{
    WriteAll(STDERR_FILENO, text.data(), text.size());
}

}  // namespace platform
