/*
 * Turns scripted row text into the plug-in result interfaces: ReadResultSections groups a file's
 * lines by section, ScriptedResults holds one ScriptedRow per line, and each row splits into
 * ScriptedField columns that parse their value once, when built. The server steps rows with
 * MoveNext and Current, then walks each row's fields; Current rewinds the row it hands out, so a
 * row read again starts at its first field.
 */
#include "scripted_results.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

ScriptedField::ScriptedField(const std::string& column) : type_(FieldString), hasValue_(false)
{
    // Splits at the first ':' and the first '='. For "StudyDate:1=2024-03-15", colon is 9 and
    // equals 11, giving name "StudyDate", type 1 and text "2024-03-15"; with no colon the type
    // stays text and the name is the whole column.
    const size_t colon = column.find(':');
    const size_t equals = column.find('=');
    name_ = column.substr(0, colon);
    if (colon != std::string::npos)
        type_ = std::stoi(column.substr(colon + 1, equals == std::string::npos ? equals : equals - colon - 1));
    if (equals == std::string::npos)
        return;
    text_ = column.substr(equals + 1);
    // An empty value after '=' counts as none: Value gives null and Size 0.
    hasValue_ = !text_.empty();
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    switch (type_) {
    case FieldDate:
        // sscanf leaves any part it cannot read at 0.
        std::sscanf(text_.c_str(), "%d-%d-%d", &y, &mo, &d);
        date_ = DBDATE{static_cast<int16_t>(y), static_cast<uint16_t>(mo), static_cast<uint16_t>(d)};
        break;
    case FieldTime:
        std::sscanf(text_.c_str(), "%d:%d:%d", &h, &mi, &s);
        time_ = DBTIME{static_cast<uint16_t>(h), static_cast<uint16_t>(mi), static_cast<uint16_t>(s)};
        break;
    case FieldTimestamp:
        std::sscanf(text_.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
        stamp_ = DBTIMESTAMP{static_cast<int16_t>(y),  static_cast<uint16_t>(mo), static_cast<uint16_t>(d),
                             static_cast<uint16_t>(h), static_cast<uint16_t>(mi), static_cast<uint16_t>(s), 0};
        break;
    case FieldLong:
        long_ = static_cast<int32_t>(std::stol(text_));
        break;
    case FieldUnsignedLong:
        unsignedLong_ = static_cast<uint32_t>(std::stoul(text_));
        break;
    case FieldDouble:
        double_ = std::stod(text_);
        break;
    case FieldShort:
        short_ = static_cast<int16_t>(std::stoi(text_));
        break;
    case FieldUnsignedShort:
        unsignedShort_ = static_cast<uint16_t>(std::stoul(text_));
        break;
    default:
        break;
    }
}

const void* ScriptedField::Value()
{
    if (!hasValue_)
        return nullptr;
    switch (type_) {
    case FieldDate:
        return &date_;
    case FieldTime:
        return &time_;
    case FieldTimestamp:
        return &stamp_;
    case FieldLong:
        return &long_;
    case FieldUnsignedLong:
        return &unsignedLong_;
    case FieldDouble:
        return &double_;
    case FieldShort:
        return &short_;
    case FieldUnsignedShort:
        return &unsignedShort_;
    // Raw columns give their characters; the other text types, sub-query columns included, give
    // the address of the std::string itself.
    case FieldRaw:
        return text_.data();
    default:
        return &text_;
    }
}

uint64_t ScriptedField::Size()
{
    if (!hasValue_)
        return 0;
    switch (type_) {
    case FieldDate:
        return sizeof date_;
    case FieldTime:
        return sizeof time_;
    case FieldTimestamp:
        return sizeof stamp_;
    case FieldLong:
    case FieldUnsignedLong:
        return 4;
    case FieldDouble:
        return 8;
    case FieldShort:
    case FieldUnsignedShort:
        return 2;
    default:
        return text_.size();
    }
}

ScriptedRow::ScriptedRow(const std::string& line)
{
    std::istringstream in(line);
    std::string column;
    // Empty columns are dropped, so "A:3=x||B:3=y|" gives two fields.
    while (std::getline(in, column, '|'))
        if (!column.empty())
            fields_.emplace_back(column);
}

ResultSections ReadResultSections(const std::string& path)
{
    ResultSections sections;
    std::ifstream in(path);
    std::string line;
    std::string section = "find";
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            // Creates the section even with no rows, so Find answers a bare header with an empty
            // result instead of falling back to [find].
            sections[section];
            continue;
        }
        sections[section].push_back(line);
    }
    return sections;
}

ScriptedResults::ScriptedResults(const std::vector<std::string>& lines, int delayMs, int throwAtRow)
    : delayMs_(delayMs), throwAtRow_(throwAtRow)
{
    for (const std::string& line : lines)
        rows_.emplace_back(line);
}

bool ScriptedResults::MoveNext()
{
    if (delayMs_ > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
    // Holds at the end, so stepping past the last row changes nothing; the return is true once the
    // end is reached.
    if (position_ < rows_.size())
        ++position_;
    return IsEnd();
}

IFindResult* ScriptedResults::Current()
{
    if (IsEnd())
        return nullptr;
    // Rows count from 1: throwAtRow 2 throws when position_ is 1, the second row; 0 never throws.
    if (static_cast<int>(position_) + 1 == throwAtRow_)
        throw std::runtime_error("test failure in row " + std::to_string(throwAtRow_));
    rows_[position_].Rewind();
    return &rows_[position_];
}
