#pragma once

#include <string>
#include <utility>

namespace platform {

// Where service units are installed: $CORVANE_UNIT_DIR when set (tests), else /etc/systemd/system.
std::string SystemdUnitDirectory();

// Unit files of one unit directory, handled the way systemctl enable and disable do.
class SystemdUnitFiles {
public:
    explicit SystemdUnitFiles(std::string directory) : directory_(std::move(directory)) {}

    std::string UnitPath(const std::string& unitName) const { return directory_ + "/" + unitName; }
    bool Exists(const std::string& unitName) const;

    // Writes the unit (mode 0644, complete or not at all, never over an existing file), then
    // enables it with a link in "<wantedBy>.wants". Returns 0 or the errno value; a failure leaves
    // nothing of the installation behind.
    int Install(const std::string& unitName, const std::string& content, const std::string& wantedBy) const;

    // Removes the unit, then its link in "<wantedBy>.wants". Returns 0 or the errno value.
    int Remove(const std::string& unitName, const std::string& wantedBy) const;

private:
    std::string directory_;
};

}  // namespace platform
