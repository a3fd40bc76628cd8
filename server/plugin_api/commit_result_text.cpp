/*
 * Writes and reads the semicolon-joined texts of a storage-commitment result. The writers append
 * each item's fields, each followed by ';'. The readers split on ';' into non-empty fields and
 * regroup them by two or three. Writable drops items whose fields would not come back as one whole
 * group.
 */
#include "server/plugin_api/commit_result_text.h"

#include "toolkit/log/logger.h"

namespace {

bool Writable(const CommitResultItem& item)
{
    // A UID holding ';' would split into two fields, and an empty one would vanish because Fields
    // drops empty fields; either would shift every later group.
    auto usable = [](const std::string& uid) { return !uid.empty() && uid.find(';') == std::string::npos; };
    if (usable(item.sopClassUID) && usable(item.sopInstanceUID))
        return true;
    TK_LOG_WARNING("Storage commitment result item skipped: SOP class UID '" << item.sopClassUID
                                                                             << "', SOP instance UID '"
                                                                             << item.sopInstanceUID << "'");
    return false;
}

std::vector<std::string> Fields(const char* text)
{
    std::vector<std::string> fields;
    if (!text)
        return fields;
    std::string field;
    // Consecutive or trailing semicolons add nothing: "a;;b;" gives the fields a and b.
    for (const char* p = text; *p; ++p) {
        if (*p == ';') {
            if (!field.empty())
                fields.push_back(field);
            field.clear();
        } else {
            field += *p;
        }
    }
    if (!field.empty())
        fields.push_back(field);
    return fields;
}

uint16_t ReadReason(const std::string& text)
{
    size_t i = 0;
    // Skips leading blanks: space, tab, line feed, vertical tab, form feed and carriage return.
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    uint16_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = static_cast<uint16_t>(value * 10u + static_cast<unsigned>(text[i] - '0'));
    // A minus sign negates modulo 65536: "-1" reads as 65535.
    return negative ? static_cast<uint16_t>(0u - value) : value;
}

}  // namespace

std::string WriteCommittedText(const std::vector<CommitResultItem>& items)
{
    std::string text;
    for (const CommitResultItem& item : items) {
        if (Writable(item))
            text += item.sopClassUID + ";" + item.sopInstanceUID + ";";
    }
    return text;
}

std::string WriteFailedText(const std::vector<CommitResultItem>& items)
{
    std::string text;
    for (const CommitResultItem& item : items) {
        if (Writable(item))
            text += item.sopClassUID + ";" + item.sopInstanceUID + ";" + std::to_string(item.failureReason.value_or(0)) +
                    ";";
    }
    return text;
}

SopReferenceList ReadCommittedText(const char* text)
{
    SopReferenceList items;
    std::vector<std::string> fields = Fields(text);
    // The bound keeps only whole pairs: five fields give two items, and the fifth is ignored.
    for (size_t i = 0; i + 2 <= fields.size(); i += 2)
        items.emplace_back(fields[i], fields[i + 1]);
    return items;
}

std::vector<FailedCommitItem> ReadFailedText(const char* text)
{
    std::vector<FailedCommitItem> items;
    std::vector<std::string> fields = Fields(text);
    // Only whole triples are read: seven fields give two items.
    for (size_t i = 0; i + 3 <= fields.size(); i += 3)
        items.push_back(FailedCommitItem{fields[i], fields[i + 1], ReadReason(fields[i + 2])});
    return items;
}
