/*
 * Builds one log text from the library's connection and association parameter dumps, hiding the
 * value of every password line.
 */
#include "toolkit/association/association_dump.h"

std::string MaskSecrets(const std::string& dump)
{
    static const std::string label = "Password:";
    std::string out;
    out.reserve(dump.size());
    size_t pos = 0;
    while (pos < dump.size()) {
        size_t end = dump.find('\n', pos);
        if (end == std::string::npos)
            end = dump.size();
        std::string line = dump.substr(pos, end - pos);
        // Leading spaces and tabs are skipped before the label is matched: "  Password: abc" keeps
        // its first 11 characters and becomes "  Password: [***]".
        const size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line.compare(first, label.size(), label) == 0)
            line = line.substr(0, first + label.size()) + " [***]";
        out += line;
        // A newline is added back only where one was found, so a dump without a final newline
        // stays without one.
        if (end < dump.size())
            out += '\n';
        pos = end + 1;
    }
    return out;
}

std::string DumpAssociation(T_ASC_Association* association, ASC_associateType direction)
{
    // A null association yields an empty string rather than a dump.
    if (!association)
        return std::string();
    OFString connection;
    OFString parameters;
    ASC_dumpConnectionParameters(connection, association);
    ASC_dumpParameters(parameters, association->params, direction);
    return MaskSecrets(std::string(connection.c_str()) + "\n" + parameters.c_str());
}
