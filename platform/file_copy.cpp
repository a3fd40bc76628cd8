/*
 * Copies a file into place for moves across file systems. CopyAll streams 64 KiB chunks through
 * WriteAll. CopyBesideThenPlace writes to a mkostemp name "<to>.part-XXXXXX", copies the
 * permission bits, syncs, closes, and then renames or links the copy to `to`. The partial file is
 * removed on any failure, and `from` is deleted only after success.
 */
#include "platform/file_copy.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/file_descriptor.h"
#include "platform/write_all.h"

namespace platform {

namespace {

int CopyAll(int in, int out)
{
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0)
            return 0;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // A read error returns its errno; EINTR retries the read.
            return errno;
        }
        const int rc = WriteAll(out, buffer.data(), static_cast<size_t>(n));
        if (rc != 0)
            return rc;
    }
}

}  // namespace

int CopyBesideThenPlace(const std::string& from, const std::string& to, bool replace)
{
    FileDescriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.Get() < 0)
        return errno;
    struct stat st {};
    if (::fstat(in.Get(), &st) != 0)
        return errno;

    std::vector<char> name(to.begin(), to.end());
    const char suffix[] = ".part-XXXXXX";
    // `sizeof suffix` includes the terminator, so `name` becomes a terminated string whose six X
    // characters mkostemp replaces.
    name.insert(name.end(), suffix, suffix + sizeof suffix);
    FileDescriptor out(::mkostemp(name.data(), O_CLOEXEC));
    if (out.Get() < 0)
        return errno;
    const std::string partial(name.data());

    int rc = CopyAll(in.Get(), out.Get());
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type bits.
    if (rc == 0 && ::fchmod(out.Get(), st.st_mode & 07777) != 0)
        rc = errno;
    if (rc == 0 && ::fsync(out.Get()) != 0)
        rc = errno;
    // The close result is checked too, since a write error can first be reported there.
    if (rc == 0)
        rc = out.Close();
    if (rc == 0 && replace && ::rename(partial.c_str(), to.c_str()) != 0)
        rc = errno;
    // link refuses an existing target, where rename would replace it
    if (rc == 0 && !replace && ::link(partial.c_str(), to.c_str()) != 0)
        rc = errno;
    // After the link succeeds, the partial name is a second name for the same file and is dropped,
    // leaving only `to`.
    if (rc == 0 && !replace)
        ::unlink(partial.c_str());
    if (rc != 0) {
        ::unlink(partial.c_str());
        return rc;
    }
    ::unlink(from.c_str());
    return 0;
}


}  // namespace platform
