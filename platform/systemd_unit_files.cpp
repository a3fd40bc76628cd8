/*
 * Installs and removes systemd unit files in one directory. Install writes a hidden temporary file
 * in that directory, syncs it and moves it into place without replacing anything, then links it
 * into the wants folder; a failure at any step removes what this call made. Remove deletes the
 * unit before its link, so a missing unit ends the removal with ENOENT and leaves any link.
 */
#include "platform/systemd_unit_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/write_all.h"

namespace platform {

namespace {

// Moves a finished file to its name unless something is there already.
int MoveNoReplace(const std::string& from, const std::string& to)
{
    // RENAME_NOREPLACE makes the check and the move one step, so a file that appears meanwhile is
    // kept.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL or ENOSYS means the flag is not supported here; link also fails with EEXIST on a
    // taken name, as the rename would.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

}  // namespace

std::string SystemdUnitDirectory()
{
    const char* overridden = std::getenv("CORVANE_UNIT_DIR");
    return overridden && *overridden ? overridden : "/etc/systemd/system";
}

bool SystemdUnitFiles::Exists(const std::string& unitName) const
{
    struct stat st {};
    return ::lstat(UnitPath(unitName).c_str(), &st) == 0;
}

int SystemdUnitFiles::Install(const std::string& unitName, const std::string& content,
                              const std::string& wantedBy) const
{
    const std::string target = UnitPath(unitName);
    // The temporary file sits in the target directory so the final move stays on one file system;
    // the leading dot hides it.
    std::string pattern = directory_ + "/." + unitName + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    const std::string partial(name.data());
    int rc = WriteAll(fd, content.data(), content.size());
    // mkostemp creates the file with mode 0600; the unit is then made readable to all.
    if (rc == 0 && ::fchmod(fd, 0644) != 0)
        rc = errno;
    if (rc == 0 && ::fsync(fd) != 0)
        rc = errno;
    // The descriptor is closed whatever happened before, and a close error still counts, since a
    // write error may show only there.
    if (::close(fd) != 0 && rc == 0)
        rc = errno;
    if (rc == 0)
        rc = MoveNoReplace(partial, target);
    if (rc != 0) {
        ::unlink(partial.c_str());
        return rc;
    }

    // A unit that is not enabled would pass for installed: a failed enabling takes back what it made.
    const std::string wants = directory_ + "/" + wantedBy + ".wants";
    // madeWants records whether this call created the folder, so on failure only a folder it made
    // is removed.
    const bool madeWants = ::mkdir(wants.c_str(), 0755) == 0;
    rc = madeWants || errno == EEXIST ? 0 : errno;
    // An existing link of that name counts as enabled.
    if (rc == 0 && ::symlink(target.c_str(), (wants + "/" + unitName).c_str()) != 0 && errno != EEXIST)
        rc = errno;
    if (rc != 0) {
        if (madeWants)
            ::rmdir(wants.c_str());
        ::unlink(target.c_str());
    }
    return rc;
}

int SystemdUnitFiles::Remove(const std::string& unitName, const std::string& wantedBy) const
{
    if (::unlink(UnitPath(unitName).c_str()) != 0)
        return errno;
    const std::string link = directory_ + "/" + wantedBy + ".wants/" + unitName;
    if (::unlink(link.c_str()) != 0 && errno != ENOENT)
        return errno;
    return 0;
}

}  // namespace platform
