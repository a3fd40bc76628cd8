/*
 * Creates temporary files with unique names by trying hex-numbered candidates from a process-wide
 * counter with O_EXCL until one is new.
 */
#include "platform/temp_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {
// Seeded from the time and the process id so processes started together are unlikely to begin at
// the same number; fetch_add gives each thread its own number.
std::atomic<unsigned> nextNumber{static_cast<unsigned>(std::time(nullptr)) ^ (static_cast<unsigned>(::getpid()) << 16)};
}

int CreateTempFile(const std::string& folder, const std::string& prefix, std::string& name,
                   FileDescriptor& created)
{
    // Up to 1000 names are tried; only EEXIST moves on to the next, any other error ends the
    // search at once.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        char number[16];
        std::snprintf(number, sizeof number, "%X", nextNumber.fetch_add(1));
        const std::string candidate = folder + "/" + prefix + number + ".TMP";
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            created = FileDescriptor(fd);
            name = candidate;
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    // All 1000 candidates taken gives EEXIST.
    return EEXIST;
}

int CreateTempFile(const std::string& folder, const std::string& prefix, std::string& name)
{
    FileDescriptor created;
    return CreateTempFile(folder, prefix, name, created);
}

}  // namespace platform
