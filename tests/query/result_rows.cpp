#include "result_rows.h"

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
