/*
 * Builds the systemd unit name and unit file text for a service. ServiceSlug gives the name used
 * for the unit file and SyslogIdentifier, and the helpers escape free text for the unit file.
 */
#include "server/host/service_unit.h"

#include <cctype>

namespace {

std::string OneLine(std::string text)
{
    for (char& c : text) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return text;
}

// Unit values expand "%" specifiers; a literal "%" is doubled.
std::string UnitValue(const std::string& text)
{
    // Example: "50% off" becomes "50%% off".
    std::string out;
    for (char c : OneLine(text)) {
        out += c;
        if (c == '%')
            out += '%';
    }
    return out;
}

// One quoted word of ExecStart: C-style escapes inside the quotes, "%" and "$" doubled so that
// neither specifiers nor variables are expanded.
std::string ExecWord(const std::string& word)
{
    // Example: /opt/my app/srv becomes "/opt/my app/srv", so the space stays inside one word.
    std::string out = "\"";
    for (char c : word) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '%': out += "%%"; break;
        case '$': out += "$$"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

}  // namespace

std::string ServiceSlug(const std::string& serviceName)
{
    std::string slug;
    bool pendingDash = false;
    // Example: "My  DICOM_Server!" gives "my-dicom-server". Each run of other characters becomes
    // one dash, with none at either end, and a name without letters or digits gives "service". The
    // u < 0x80 test keeps bytes above ASCII out.
    for (char c : serviceName) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) && u < 0x80) {
            if (pendingDash && !slug.empty())
                slug += '-';
            pendingDash = false;
            slug += static_cast<char>(std::tolower(u));
        } else {
            pendingDash = true;
        }
    }
    return slug.empty() ? "service" : slug;
}

std::string ServiceUnitName(const std::string& serviceName)
{
    return ServiceSlug(serviceName) + ".service";
}

std::string ServiceUnitText(const std::string& serviceName, const std::string& description,
                            const std::string& programPath)
{
    // An empty path or one with a line break gives empty text, which the caller treats as a
    // failure.
    if (programPath.empty() || programPath.find_first_of("\r\n") != std::string::npos)
        return std::string();
    std::string text;
    text += "[Unit]\n";
    text += "Description=" + UnitValue(serviceName) + "\n";
    // The description only goes in as a comment line; OneLine keeps it from spilling onto a line
    // of its own.
    text += "# " + OneLine(description) + "\n";
    text += "\n[Service]\n";
    text += "Type=notify\n";
    text += "NotifyAccess=main\n";
    text += "ExecStart=" + ExecWord(programPath) + "\n";
    text += "SyslogIdentifier=" + ServiceSlug(serviceName) + "\n";
    text += "\n[Install]\n";
    text += std::string("WantedBy=") + kServiceWantedBy + "\n";
    return text;
}
