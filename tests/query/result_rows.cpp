/*
 * Turns query answers into plain text that tests compare as strings. ResultRows walks the results
 * iterator row by row, and each row's fields in turn. StudyNumbers reads that text back and pulls
 * out the last part of each StudyInstanceUID.
 */
#include "result_rows.h"

#include <algorithm>
#include <vector>

std::string ResultRows(const std::unique_ptr<IResultsIterator>& results)
{
    if (!results)
        return "(null)";
    std::string text;
    for (; !results->IsEnd(); results->MoveNext()) {
        IFindResult* row = results->Current();
        if (!text.empty())
            text += "\n";
        std::string line;
        for (; row && !row->IsEnd(); row->MoveNext()) {
            IField* field = row->Current();
            line += (line.empty() ? "" : "|") + std::string(field->Name()) + "=" + field->ToString();
        }
        text += line;
    }
    return text;
}

std::string StudyNumbers(const std::string& rows)
{
    const std::string key = "StudyInstanceUID=";
    std::vector<std::string> numbers;
    for (size_t at = rows.find(key); at != std::string::npos; at = rows.find(key, at + 1)) {
        const size_t end = rows.find_first_of("|\n", at);
        // When no separator follows, end is npos and the length becomes npos, which takes the UID
        // to the end of the text.
        const std::string uid = rows.substr(at + key.size(), end == std::string::npos ? end : end - at - key.size());
        // For 1.2.826.0.1.2 this keeps "2". With no dot, rfind gives npos, npos + 1 wraps to 0,
        // and the whole UID is kept.
        numbers.push_back(uid.substr(uid.rfind('.') + 1));
    }
    // The sort compares strings, so "10" would come before "9"; the study numbers used in the
    // cases have equal digit counts.
    std::sort(numbers.begin(), numbers.end());
    std::string joined;
    for (const std::string& number : numbers)
        joined += (joined.empty() ? "" : ",") + number;
    return joined;
}
